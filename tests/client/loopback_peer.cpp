/*
 * Runs the server end of a pipe or TCP connection on the test's own thread. Listen must come
 * first, then ConnectClient, which joins both ends; after that Send and Receive move bytes until
 * CloseServer. Pipe transfers are overlapped so that they can time out, and they share one event,
 * so one transfer runs at a time. Receive records in timed_out_ whether time ran out, which is how
 * SeesClientGone tells a silent client from a closed one. The free functions build patterned
 * messages and count the process's open handles.
 */
#include "loopback_peer.h"

#include <winternl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace halyard_test {
namespace {

constexpr DWORD kIoTimeoutMs = 5000;
// Together with the process id this keeps pipe names distinct, both within one process and between
// test processes running side by side.
volatile LONG g_pipe_serial = 0;

}  // namespace

const char* PeerKindName(PeerKind kind) {
  switch (kind) {
    case PeerKind::Pipe:
      return "Pipe";
    case PeerKind::Tcp4:
      return "Tcp4";
    case PeerKind::Tcp6:
      return "Tcp6";
  }
  return "?";
}

LoopbackPeer::LoopbackPeer(PeerKind kind, PeerOptions options) : kind_(kind), options_(options) {}

// The handle that ConnectClient returned is not closed here; it belongs to the caller. The event
// goes after the pipe that uses it.
LoopbackPeer::~LoopbackPeer() {
  CloseServer();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (pipe_event_ != nullptr) CloseHandle(pipe_event_);
}

halyard::ChannelKind LoopbackPeer::channel_kind() const {
  return kind_ == PeerKind::Pipe ? halyard::ChannelKind::PipeChannel
                                 : halyard::ChannelKind::SocketChannel;
}

bool LoopbackPeer::Listen() {
  if (kind_ == PeerKind::Pipe) {
    char name[128];
    snprintf(name, sizeof(name), "\\\\.\\pipe\\bw-channel-test-%lu-%ld", GetCurrentProcessId(),
             InterlockedIncrement(&g_pipe_serial));
    pipe_name_ = name;
    // Manual-reset, so it stays signalled after a wait until PipeTransfer resets it.
    pipe_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The server reads in byte mode even when the pipe carries messages, so Receive may take a
    // message in pieces.
    pipe_ = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             options_.pipe_type | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                             options_.pipe_buffer, options_.pipe_buffer, 0, nullptr);
    // The two calls report failure differently: CreateNamedPipeA with INVALID_HANDLE_VALUE,
    // CreateEventA with null.
    return pipe_ != INVALID_HANDLE_VALUE && pipe_event_ != nullptr;
  }
  const int family = kind_ == PeerKind::Tcp4 ? AF_INET : AF_INET6;
  listener_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return false;
  // Zeroing leaves the port at 0, which makes bind choose a free one.
  memset(&address_, 0, sizeof(address_));
  if (family == AF_INET) {
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&address_);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address_length_ = sizeof(*in);
  } else {
    sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&address_);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    address_length_ = sizeof(*in6);
  }
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address_), address_length_) != 0) return false;
  if (listen(listener_, 4) != 0) return false;
  // Replaces port 0 in address_ with the port actually bound; ConnectClient connects to this
  // address.
  return getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &address_length_) == 0;
}

HANDLE LoopbackPeer::ConnectClient() {
  if (kind_ == PeerKind::Pipe) {
    HANDLE client = CreateFileA(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (client == INVALID_HANDLE_VALUE) return client;
    OVERLAPPED overlapped{};
    overlapped.hEvent = pipe_event_;
    // The client has already opened the pipe, so the usual outcome is a zero return with
    // ERROR_PIPE_CONNECTED, which counts as success here.
    if (!ConnectNamedPipe(pipe_, &overlapped)) {
      const DWORD error = GetLastError();
      DWORD ignored;
      if (error == ERROR_IO_PENDING) {
        GetOverlappedResult(pipe_, &overlapped, &ignored, TRUE);
      } else if (error != ERROR_PIPE_CONNECTED) {
        CloseHandle(client);
        return INVALID_HANDLE_VALUE;
      }
    }
    return client;
  }
  SOCKET client = socket(address_.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (client == INVALID_SOCKET) return INVALID_HANDLE_VALUE;
  // One thread can play both ends because the system completes the connection into the listen
  // backlog before accept is called.
  if (connect(client, reinterpret_cast<sockaddr*>(&address_), address_length_) != 0) {
    closesocket(client);
    return INVALID_HANDLE_VALUE;
  }
  server_ = accept(listener_, nullptr, nullptr);
  if (server_ == INVALID_SOCKET) {
    closesocket(client);
    return INVALID_HANDLE_VALUE;
  }
  // A Windows socket can be used as a file handle, and socket() creates it ready for overlapped
  // I/O, so both transports can hand back a HANDLE.
  return reinterpret_cast<HANDLE>(client);
}

bool LoopbackPeer::PipeTransfer(bool write, void* data, DWORD length, DWORD timeout_ms,
                                DWORD* done) {
  *done = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = pipe_event_;
  // The event may still be signalled from the previous transfer, which would end the wait below
  // too early.
  ResetEvent(pipe_event_);
  const BOOL ok = write ? WriteFile(pipe_, data, length, nullptr, &overlapped)
                        : ReadFile(pipe_, data, length, nullptr, &overlapped);
  // A transfer that finishes at once signals the event too, so it takes the same path as a pending
  // one.
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(pipe_event_, timeout_ms) != WAIT_OBJECT_0) {
    timed_out_ = true;
    CancelIo(pipe_);
    // Waits for the cancelled operation to end, because the system may write to overlapped and the
    // caller's buffer until then. CancelIo reaches just the operations issued by this thread.
    GetOverlappedResult(pipe_, &overlapped, done, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_, &overlapped, done, FALSE) != 0;
}

bool LoopbackPeer::Send(const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < length) {
    if (kind_ == PeerKind::Pipe) {
      DWORD done;
      // The cast serves the parameter shared with reads; WriteFile does not change the data.
      if (!PipeTransfer(true, const_cast<uint8_t*>(bytes + sent), static_cast<DWORD>(length - sent),
                        kIoTimeoutMs, &done)) {
        return false;
      }
      sent += done;
    } else {
      const int n = send(server_, reinterpret_cast<const char*>(bytes + sent),
                         static_cast<int>(length - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
  }
  return true;
}

bool LoopbackPeer::Receive(void* data, size_t length, DWORD timeout_ms) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  size_t got = 0;
  const DWORD start = GetTickCount();
  // Cleared because a pipe transfer in an earlier call may have set it.
  timed_out_ = false;
  while (got < length) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms. The limit covers the whole length, not each piece.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) {
      timed_out_ = true;
      return false;
    }
    const DWORD left = timeout_ms - elapsed;
    if (kind_ == PeerKind::Pipe) {
      DWORD done;
      if (!PipeTransfer(false, bytes + got, static_cast<DWORD>(length - got), left, &done)) {
        return false;
      }
      got += done;
    } else {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(server_, &readable);
      // 1500 ms left becomes 1 second and 500000 microseconds.
      timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
      const int ready = select(0, &readable, nullptr, nullptr, &wait);
      if (ready == 0) timed_out_ = true;
      if (ready != 1) return false;
      const int n = recv(server_, reinterpret_cast<char*>(bytes + got), static_cast<int>(length - got), 0);
      // 0 means that the client closed its end. timed_out_ stays false, as SeesClientGone needs.
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
  }
  return true;
}

// Also true when the connection has ended. A false result has consumed the byte that arrived.
bool LoopbackPeer::NothingArrives(DWORD timeout_ms) {
  uint8_t byte;
  return !Receive(&byte, 1, timeout_ms);
}

bool LoopbackPeer::SeesClientGone(DWORD timeout_ms) {
  uint8_t byte;
  // Receive has to run first, since it sets timed_out_. Unread data from the client makes the
  // result false even if its end is closed.
  return !Receive(&byte, 1, timeout_ms) && !timed_out_;
}

void LoopbackPeer::CloseServer(bool reset) {
  if (pipe_ != INVALID_HANDLE_VALUE) {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  if (server_ != INVALID_SOCKET) {
    if (reset) {
      // Lingering for zero seconds makes closesocket drop unsent data and reset the connection
      // instead of closing it gracefully.
      linger abortive{1, 0};
      setsockopt(server_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof(abortive));
    }
    closesocket(server_);
    server_ = INVALID_SOCKET;
  }
}

std::vector<uint8_t> MakeMessage(uint32_t size, uint8_t tag) {
  std::vector<uint8_t> bytes(size);
  // Body bytes wrap at 256: tag 1 gives 29 at index 4, then 36. Tags 256 apart look the same.
  for (uint32_t i = 4; i < size; ++i) bytes[i] = static_cast<uint8_t>(tag + i * 7);
  // Lowest byte first: 1000 (0x3E8) becomes E8 03 00 00. A size below 4 keeps just the first bytes
  // of the word.
  for (uint32_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  return bytes;
}

// The size word need not match the length: a word of 3 with 8 bytes in total gives 03 00 00 00 and
// four bytes of 0x5A.
std::vector<uint8_t> MakeSizeWord(uint32_t size_word, uint32_t total_length) {
  std::vector<uint8_t> bytes(total_length, 0x5A);
  for (uint32_t i = 0; i < 4 && i < total_length; ++i) {
    bytes[i] = static_cast<uint8_t>(size_word >> (8 * i));
  }
  return bytes;
}

long ProcessHandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
    return static_cast<long>(count);
  }
  // SYSTEM_HANDLE_INFORMATION, class 16.
  struct Entry {
    ULONG process_id;
    BYTE object_type;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  struct Table {
    ULONG count;
    // Stands for the first of count entries that follow one another in the buffer.
    Entry entries[1];
  };
  using QueryFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  QueryFn query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  ULONG size = 1 << 20;
  // Any failing status leads to another try with twice the space, from 1 MiB up to 128 MiB on the
  // eighth.
  for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
    void* buffer = malloc(size);
    if (buffer == nullptr) return -1;
    ULONG needed = 0;
    const NTSTATUS status = query(16, buffer, size, &needed);
    if (status == 0) {
      const Table* table = static_cast<const Table*>(buffer);
      long mine = 0;
      for (ULONG i = 0; i < table->count; ++i) {
        // The table covers the whole system, so entries of other processes are passed over.
        if (table->entries[i].process_id == GetCurrentProcessId()) ++mine;
      }
      free(buffer);
      return mine;
    }
    free(buffer);
  }
  return -1;
}

}  // namespace halyard_test
