/*
 * Serves one end of a message-mode pipe with overlapped calls, so that waits for the client can
 * time out. Create starts the connect and must succeed first; ReadWrite and Send then go through
 * WaitClient, which completes that connect. Reads and writes share one event, so they must not run
 * at the same time.
 */
#include "message_pipe_server.h"

namespace api_test {

namespace {

constexpr DWORD kPipeBufferSize = 65536;

}  // namespace

std::ostream& operator<<(std::ostream& out, ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::Data:
      return out << "Data";
    case ReadOutcome::Timeout:
      return out << "Timeout";
    case ReadOutcome::Closed:
      return out << "Closed";
    case ReadOutcome::Error:
      return out << "Error";
  }
  return out << "?";
}

// Close comes first because it may still wait on the pending connect, which uses connect_event_.
MessagePipeServer::~MessagePipeServer() {
  Close();
  if (connect_event_ != nullptr) CloseHandle(connect_event_);
  if (io_event_ != nullptr) CloseHandle(io_event_);
}

bool MessagePipeServer::Create(const std::string& name) {
  const std::string path = "\\\\.\\pipe\\" + name;
  // The first-instance flag makes this fail if a pipe of that name already exists, rather than
  // joining it.
  pipe_ = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, kPipeBufferSize, kPipeBufferSize,
                           0, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) return false;
  connect_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  io_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (connect_event_ == nullptr || io_event_ == nullptr) return false;
  connect_.hEvent = connect_event_;
  if (ConnectNamedPipe(pipe_, &connect_)) {
    connected_ = true;
    return true;
  }
  switch (GetLastError()) {
    // A client that opened the pipe before ConnectNamedPipe ran is reported this way. No
    // completion will signal the event, so the flag is set here.
    case ERROR_PIPE_CONNECTED:
      connected_ = true;
      return true;
    case ERROR_IO_PENDING:
      return true;
    default:
      return false;
  }
}

bool MessagePipeServer::WaitClient(DWORD timeout_ms) {
  if (connected_) return true;
  if (pipe_ == INVALID_HANDLE_VALUE) return false;
  // A timeout leaves the connect pending, so a later call can wait for it again.
  if (WaitForSingleObject(connect_event_, timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD unused = 0;
  connected_ = GetOverlappedResult(pipe_, &connect_, &unused, FALSE) != FALSE;
  return connected_;
}

ReadOutcome MessagePipeServer::ReadWrite(Bytes* write, DWORD timeout_ms) {
  write->clear();
  if (!WaitClient(timeout_ms)) return ReadOutcome::Timeout;
  uint8_t buffer[kPipeBufferSize];
  DWORD wait = timeout_ms;
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = io_event_;
    ResetEvent(io_event_);
    DWORD got = 0;
    BOOL ok = ReadFile(pipe_, buffer, sizeof buffer, nullptr, &overlapped);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
      // After the cancel, the next call still waits for the request to finish, because the system
      // uses the buffer and the OVERLAPPED on this stack until then. A read that completed just
      // before the cancel still counts as data.
      if (WaitForSingleObject(io_event_, wait) != WAIT_OBJECT_0) CancelIo(pipe_);
      ok = GetOverlappedResult(pipe_, &overlapped, &got, TRUE);
      error = ok ? ERROR_SUCCESS : GetLastError();
    } else {
      // Done at once, or failed at once (ERROR_MORE_DATA reports a part).
      GetOverlappedResult(pipe_, &overlapped, &got, FALSE);
    }
    // Parts of a long message are joined: 70000 bytes arrive as 65536 with ERROR_MORE_DATA, then
    // 4464 with success.
    write->insert(write->end(), buffer, buffer + got);
    if (ok) return ReadOutcome::Data;
    switch (error) {
      case ERROR_MORE_DATA:
        // The rest of this message is there already.
        wait = 5000;
        continue;
      case ERROR_OPERATION_ABORTED:
        return write->empty() ? ReadOutcome::Timeout : ReadOutcome::Error;
      case ERROR_BROKEN_PIPE:
      case ERROR_PIPE_NOT_CONNECTED:
        return write->empty() ? ReadOutcome::Closed : ReadOutcome::Error;
      default:
        return ReadOutcome::Error;
    }
  }
}

bool MessagePipeServer::Send(const Bytes& bytes) {
  if (!WaitClient(5000)) return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = io_event_;
  ResetEvent(io_event_);
  DWORD written = 0;
  BOOL ok = WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(io_event_, 5000) != WAIT_OBJECT_0) CancelIo(pipe_);
    // Lets GetOverlappedResult below give the verdict: a cancelled write fails there, and Send
    // returns false.
    ok = TRUE;
  }
  if (!ok) return false;
  return GetOverlappedResult(pipe_, &overlapped, &written, TRUE) && written == bytes.size();
}

void MessagePipeServer::Close() {
  if (pipe_ == INVALID_HANDLE_VALUE) return;
  // The pending connect refers to connect_, a member, so it must have ended before the object
  // goes. CancelIo reaches only requests of the calling thread, so Close belongs on the thread
  // that called Create.
  if (!connected_) {
    CancelIo(pipe_);
    DWORD unused = 0;
    GetOverlappedResult(pipe_, &connect_, &unused, TRUE);
  }
  CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

}  // namespace api_test
