/*
 * Gives a pipe and a socket the same overlapped interface: a start call hands the buffer to
 * Windows, the OVERLAPPED's event tells when it has come back, and Finish then collects the byte
 * count. The buffer and the OVERLAPPED must stay in place from start to finish. WriteNow runs that
 * whole course for one line.
 */
#include "hub/hub_stream.h"

namespace {

class Pipe final : public HubStream {
 public:
  explicit Pipe(HANDLE pipe) : pipe_(pipe) {}
  ~Pipe() override { Close(false); }
  bool StartRead(char* buffer, DWORD size, OVERLAPPED* ov) override {
    // Done at once and pending both count as started: the event is set in either case, and Finish
    // collects the result.
    return ReadFile(pipe_, buffer, size, nullptr, ov) || GetLastError() == ERROR_IO_PENDING;
  }
  bool StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov) override {
    return WriteFile(pipe_, bytes, size, nullptr, ov) || GetLastError() == ERROR_IO_PENDING;
  }
  bool Finish(OVERLAPPED* ov, DWORD* bytes) override {
    *bytes = 0;
    // FALSE means no waiting: an operation still in flight gives false too, so call this once its
    // event is set.
    return GetOverlappedResult(pipe_, ov, bytes, FALSE) != 0;
  }
  void Cancel() override { CancelIoEx(pipe_, nullptr); }
  void Close(bool) override {
    // Without DisconnectNamedPipe: what was written stays readable by the client.
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    // Marks it closed, so that the destructor's Close does not close the handle twice.
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_;
};

class Socket final : public HubStream {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  ~Socket() override { Close(false); }
  bool StartRead(char* buffer, DWORD size, OVERLAPPED* ov) override {
    WSABUF b = {size, buffer};
    DWORD flags = 0;
    return WSARecv(socket_, &b, 1, nullptr, &flags, ov, nullptr) == 0 || WSAGetLastError() == WSA_IO_PENDING;
  }
  bool StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov) override {
    WSABUF b = {size, const_cast<char*>(bytes)};
    return WSASend(socket_, &b, 1, nullptr, 0, ov, nullptr) == 0 || WSAGetLastError() == WSA_IO_PENDING;
  }
  bool Finish(OVERLAPPED* ov, DWORD* bytes) override {
    DWORD flags = 0;
    *bytes = 0;
    return WSAGetOverlappedResult(socket_, ov, bytes, FALSE, &flags) != 0;
  }
  void Cancel() override { CancelIoEx(reinterpret_cast<HANDLE>(socket_), nullptr); }
  void Close(bool graceful) override {
    if (socket_ == INVALID_SOCKET) return;
    // Ends the sending side first, so the peer reads the end of the stream after the last bytes.
    if (graceful) shutdown(socket_, SD_SEND);
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_;
};

}  // namespace

bool HubStream::WriteNow(const std::string& line, DWORD timeout_ms) {
  OVERLAPPED ov = {};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return false;
  DWORD done = 0;
  bool ok = StartWrite(line.data(), static_cast<DWORD>(line.size()), &ov);
  if (ok && WaitForSingleObject(ov.hEvent, timeout_ms) != WAIT_OBJECT_0) {
    // A cancelled operation comes back at once; the OVERLAPPED must outlive it.
    Cancel();
    WaitForSingleObject(ov.hEvent, INFINITE);
  }
  // A write that finished just before the cancel still counts, if all its bytes went.
  if (ok) ok = Finish(&ov, &done) && done == line.size();
  CloseHandle(ov.hEvent);
  return ok;
}

HubStream* PipeStream(HANDLE pipe) { return new Pipe(pipe); }

HubStream* SocketStream(SOCKET socket) { return new Socket(socket); }
