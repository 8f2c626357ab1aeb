#include "pipe_listener.h"

#include "json/json_line.h"
#include "peer_run.h"
#include "pipe_stream.h"

namespace halyard_peer {

namespace {

constexpr DWORD kPipeBufferSize = 65536;
constexpr DWORD kRetryMs = 100;
constexpr DWORD kFailurePauseMs = 10;

}  // namespace

PipeListener::~PipeListener() {
  Join();
  if (waiting_ != INVALID_HANDLE_VALUE) CloseHandle(waiting_);
}

HANDLE PipeListener::CreateInstance(bool first) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  // The first instance must be ours alone: a pipe of that name owned by
  // another process would take some of our clients.
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return CreateNamedPipeA(path_.c_str(), open_mode,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
}

bool PipeListener::Start(const std::string& name, PeerRun* run, std::string* error) {
  path_ = "\\\\.\\pipe\\" + name;
  run_ = run;
  // Another server of this name (a simulator, another peer) would share its
  // clients with us. FILE_FLAG_FIRST_PIPE_INSTANCE refuses that on Windows;
  // asking first also catches it where the flag is not enforced (Wine).
  if (WaitNamedPipeA(path_.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
    *error = "cannot create the pipe " + path_ + ": another program serves it";
    return false;
  }
  waiting_ = CreateInstance(true);
  if (waiting_ == INVALID_HANDLE_VALUE) {
    *error = "cannot create the pipe " + path_ + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  thread_ = CreateThread(nullptr, 0, &PipeListener::Thread, this, 0, nullptr);
  if (thread_ == nullptr) {
    *error = "cannot start the pipe listener (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

void PipeListener::Join() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI PipeListener::Thread(void* param) {
  static_cast<PipeListener*>(param)->Accept();
  return 0;
}

void PipeListener::Accept() {
  HANDLE stop = run_->stop_event();
  HANDLE connected_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (connected_event == nullptr) return;
  while (WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
    if (waiting_ == INVALID_HANDLE_VALUE) {
      waiting_ = CreateInstance(false);
      if (waiting_ == INVALID_HANDLE_VALUE) {
        WaitForSingleObject(stop, kRetryMs);
        continue;
      }
    }
    OVERLAPPED ov = {};
    ov.hEvent = connected_event;
    ResetEvent(connected_event);
    bool connected = false;
    if (ConnectNamedPipe(waiting_, &ov)) {
      connected = true;
    } else {
      const DWORD error = GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {connected_event, stop};
        DWORD unused = 0;
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(waiting_, &ov);
          GetOverlappedResult(waiting_, &ov, &unused, TRUE);
          break;
        }
        connected = GetOverlappedResult(waiting_, &ov, &unused, FALSE) != FALSE;
      }
    }
    if (!connected) {
      // A client that came and went before we saw it, or a broken instance:
      // start over with a fresh one (made first, so the name stays), and do
      // not spin if the failure persists.
      HANDLE broken = waiting_;
      waiting_ = CreateInstance(false);
      CloseHandle(broken);
      WaitForSingleObject(stop, kFailurePauseMs);
      continue;
    }
    HANDLE client = waiting_;
    // Keep an instance waiting before the session starts, so the name never
    // disappears while clients are served.
    waiting_ = CreateInstance(false);
    run_->StartSession(new PipeStream(client, stop));
  }
  CloseHandle(connected_event);
}

}  // namespace halyard_peer
