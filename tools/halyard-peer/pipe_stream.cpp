#include "pipe_stream.h"

namespace halyard_peer {

namespace {

IoStatus StatusOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_NO_DATA:
      return IoStatus::Closed;
    default:
      return IoStatus::Failed;
  }
}

}  // namespace

PipeStream::PipeStream(HANDLE pipe, HANDLE stop)
    : ByteStream(stop),
      pipe_(pipe),
      read_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      write_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

PipeStream::~PipeStream() {
  PipeStream::Close();  // this class's own: a destructor dispatches no further
  if (read_event_ != nullptr) CloseHandle(read_event_);
  if (write_event_ != nullptr) CloseHandle(write_event_);
}

IoStatus PipeStream::Finish(OVERLAPPED* ov, BOOL started, DWORD* transferred) {
  *transferred = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return StatusOf(error);
  }
  if (!WaitForIo(ov->hEvent)) {
    // The OVERLAPPED lives on the caller's stack: wait for the cancel to land.
    CancelIoEx(pipe_, ov);
    GetOverlappedResult(pipe_, ov, transferred, TRUE);
    return IoStatus::Stopped;
  }
  if (!GetOverlappedResult(pipe_, ov, transferred, FALSE)) return StatusOf(GetLastError());
  return IoStatus::Ok;
}

IoStatus PipeStream::ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) {
  *moved = 0;
  if (pipe_ == INVALID_HANDLE_VALUE || read_event_ == nullptr || !Cancellable()) return IoStatus::Failed;
  OVERLAPPED ov = {};
  ov.hEvent = read_event_;
  ResetEvent(read_event_);
  const BOOL started = ReadFile(pipe_, buffer, capacity, nullptr, &ov);
  DWORD n = 0;
  const IoStatus status = Finish(&ov, started, &n);
  *moved = n;
  return status;
}

IoStatus PipeStream::WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) {
  *moved = 0;
  if (pipe_ == INVALID_HANDLE_VALUE || write_event_ == nullptr || !Cancellable()) return IoStatus::Failed;
  OVERLAPPED ov = {};
  ov.hEvent = write_event_;
  ResetEvent(write_event_);
  const BOOL started = WriteFile(pipe_, bytes, length, nullptr, &ov);
  DWORD n = 0;
  const IoStatus status = Finish(&ov, started, &n);
  *moved = n;
  return status;
}

void PipeStream::Close() {
  // Closing the handle (rather than disconnecting the instance) leaves what
  // was written readable for the client before it sees the pipe broken.
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

}  // namespace halyard_peer
