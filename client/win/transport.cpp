#include "transport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>

#include <initializer_list>

#include "client/win/diagnostics.h"

namespace halyard {
namespace {

SOCKET AsSocket(HANDLE handle) { return reinterpret_cast<SOCKET>(handle); }

IssueOutcome Issued() { return IssueOutcome{true, kOk}; }
IssueOutcome FailedWith(DWORD error) { return IssueOutcome{false, transport::ErrorToStatus(error)}; }

HANDLE MakeBlockEvent() {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    const int error = static_cast<int>(GetLastError());
    fprintf(DiagnosticStream(), "CreateEvent failed with %d.\n", error);
  }
  return event;
}

}  // namespace

Transport& SystemTransport() {
  static Win32Transport system;
  return system;
}

bool Win32Transport::Bind(ChannelKind /*kind*/, HANDLE handle) {
  // Completions of operations that finish in the issuing call are reported
  // through the pool too (the handle is not set to skip it), so every
  // completion takes the one route.
  return BindIoCompletionCallback(handle, OnIoComplete, 0) != FALSE;
}

IssueOutcome Win32Transport::IssueRead(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                       IoContext* block) {
  if (kind == ChannelKind::SocketChannel) {
    WSABUF buffer;
    buffer.len = length;
    buffer.buf = reinterpret_cast<char*>(data);
    DWORD flags = 0;
    if (WSARecv(AsSocket(handle), &buffer, 1, nullptr, &flags, &block->overlapped, nullptr) == 0) {
      return Issued();
    }
    const DWORD error = static_cast<DWORD>(WSAGetLastError());
    return error == WSA_IO_PENDING ? Issued() : FailedWith(error);
  }
  if (ReadFile(handle, data, length, nullptr, &block->overlapped)) return Issued();
  const DWORD error = GetLastError();
  // A message longer than the read fails the call with ERROR_MORE_DATA, but
  // that is a warning: the data and the completion still come.
  if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) return Issued();
  return FailedWith(error);
}

IssueOutcome Win32Transport::IssueWrite(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                        IoContext* block) {
  if (kind == ChannelKind::SocketChannel) {
    WSABUF buffer;
    buffer.len = length;
    buffer.buf = reinterpret_cast<char*>(data);
    if (WSASend(AsSocket(handle), &buffer, 1, nullptr, 0, &block->overlapped, nullptr) == 0) {
      return Issued();
    }
    const DWORD error = static_cast<DWORD>(WSAGetLastError());
    return error == WSA_IO_PENDING ? Issued() : FailedWith(error);
  }
  if (WriteFile(handle, data, length, nullptr, &block->overlapped)) return Issued();
  const DWORD error = GetLastError();
  return error == ERROR_IO_PENDING ? Issued() : FailedWith(error);
}

void Win32Transport::Close(ChannelKind kind, HANDLE handle, IoContext* read) {
  if (handle == INVALID_HANDLE_VALUE) return;
  if (kind == ChannelKind::SocketChannel) {
    // Only the sending side is shut down: on Windows, shutting down the
    // receiving side while received bytes wait unread (or arrive later)
    // resets the connection, and a reset drops what the peer has not yet
    // taken of our last writes. Cancelling a pending send can abort the
    // connection the same way, so only the read is cancelled (on whichever
    // thread issued it); a write still pending is left to closesocket, whose
    // default graceful close sends what the stack has already accepted.
    shutdown(AsSocket(handle), SD_SEND);
    if (read != nullptr) CancelIoEx(handle, &read->overlapped);
    closesocket(AsSocket(handle));
  } else {
    CloseHandle(handle);
  }
}

namespace transport {

void CreateBlockEvents(ChannelKind kind, IoContext* read_block, IoContext* write_block) {
  if (kind != ChannelKind::PipeChannel) return;
  write_block->overlapped.hEvent = MakeBlockEvent();
  read_block->overlapped.hEvent = MakeBlockEvent();
}

void CloseBlockEvents(IoContext* read_block, IoContext* write_block) {
  for (IoContext* block : {read_block, write_block}) {
    if (block->overlapped.hEvent != nullptr) {
      CloseHandle(block->overlapped.hEvent);
      block->overlapped.hEvent = nullptr;
    }
  }
}

void ApplyStartOptions(ChannelKind kind, HANDLE handle, bool disable_nagle) {
  if (kind != ChannelKind::SocketChannel || !disable_nagle) return;
  const DWORD on = 1;
  setsockopt(AsSocket(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
}

bool IsDataStatus(ChannelKind kind, Status status) {
  return kind == ChannelKind::PipeChannel && status == kStatusBufferOverflow;
}

Status CompletionStatus(DWORD reported_status, const OVERLAPPED* overlapped) {
  if (reported_status == 0) return kOk;
  const Status block_status = static_cast<Status>(overlapped->Internal);
  if (block_status != kOk && static_cast<DWORD>(block_status) != STATUS_PENDING) {
    return block_status;
  }
  // No status in the block: the routine's own argument, NT status or error code.
  if (reported_status & 0x80000000u) return static_cast<Status>(reported_status);
  return ErrorToStatus(reported_status);
}

DWORD CompletionBytes(DWORD reported_status, DWORD reported_bytes, const OVERLAPPED* overlapped) {
  if (reported_status == 0) return reported_bytes;
  const DWORD block_bytes = static_cast<DWORD>(overlapped->InternalHigh);
  return block_bytes > reported_bytes ? block_bytes : reported_bytes;
}

Status ErrorToStatus(DWORD error) {
  switch (error) {
    case ERROR_MORE_DATA:
      return kStatusBufferOverflow;
    case ERROR_OPERATION_ABORTED:
      return kStatusCancelled;
    case ERROR_NETNAME_DELETED:
      return kStatusRemoteDisconnect;
    case ERROR_BROKEN_PIPE:
      return kStatusPipeBroken;
    case WSAECONNRESET:
      return kStatusConnectionReset;
    case ERROR_PIPE_NOT_CONNECTED:
      return kStatusPipeDisconnected;
    case ERROR_NO_DATA:
      return kStatusPipeClosing;
    case WSAECONNABORTED:
    case ERROR_CONNECTION_ABORTED:
      return kStatusConnectionAborted;
    case 0:
      return kFail;
    default:
      return static_cast<Status>(HRESULT_FROM_WIN32(error));
  }
}

}  // namespace transport
}  // namespace halyard
