/*
 * Implements blocking, time-limited reads and writes over a pipe or a socket behind one interface.
 * ConnectPipe and ConnectTcp make the two kinds of client; each supplies a single read, ReadSome,
 * on which the shared ReadExact and WaitClosed are built. Pipe calls use overlapped I/O and cancel
 * what outlasts its time, while sockets wait in select before receiving. Two further functions
 * measure how far a peer that has stopped reading lets a writer go.
 */
#include "tests/support/raw_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "tests/support/socket_library.h"

namespace test_support {

// One time limit covers all the reads, each getting what is left of it. On any result but Data,
// `out` keeps the bytes that did arrive. Asking for zero bytes gives Data without a read.
ReadResult RawClient::ReadExact(size_t n, DWORD timeout_ms, Bytes* out) {
  out->clear();
  const DWORD start = GetTickCount();
  std::vector<uint8_t> buffer(n > 0 ? n : 1);
  while (out->size() < n) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) return ReadResult::Timeout;
    size_t got = 0;
    // Asking for no more than the missing bytes leaves later data for the next call: with n = 10
    // and 4 bytes read, the next read takes at most 6.
    const ReadResult r = ReadSome(buffer.data(), n - out->size(), timeout_ms - elapsed, &got);
    if (r != ReadResult::Data) return r;
    out->insert(out->end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got));
  }
  return ReadResult::Data;
}

ReadResult RawClient::WaitClosed(DWORD timeout_ms, size_t* bytes_before_close) {
  const DWORD start = GetTickCount();
  size_t total = 0;
  uint8_t buffer[4096];
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) return ReadResult::Timeout;
    size_t got = 0;
    const ReadResult r = ReadSome(buffer, sizeof buffer, timeout_ms - elapsed, &got);
    // An error or time-out from the read ends the loop as well, and the count is stored for those
    // too; the deadline check above returns without storing it.
    if (r != ReadResult::Data) {
      if (bytes_before_close != nullptr) *bytes_before_close = total;
      return r;
    }
    total += got;
  }
}

namespace {

class PipeClient : public RawClient {
 public:
  // A manual-reset event, shared by reads and writes, so one operation may be in flight at a time
  // and each resets it before starting.
  explicit PipeClient(HANDLE h) : h_(h), event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeClient() override {
    Close();
    CloseHandle(event_);
  }

  bool Send(const Bytes& bytes) override {
    OVERLAPPED ov = {};
    ov.hEvent = event_;
    ResetEvent(event_);
    DWORD n = 0;
    if (!WriteFile(h_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    // This waits without a time limit, so a peer that doesn't read can hold up a write larger than
    // the pipe's free buffer space.
    return GetOverlappedResult(h_, &ov, &n, TRUE) && n == bytes.size();
  }

  ReadResult ReadSome(uint8_t* buffer, size_t capacity, DWORD timeout_ms, size_t* got) override {
    *got = 0;
    OVERLAPPED ov = {};
    ov.hEvent = event_;
    ResetEvent(event_);
    // A read that completes at once also signals the event, so it takes the same path below as a
    // pending one.
    if (!ReadFile(h_, buffer, static_cast<DWORD>(capacity), nullptr, &ov)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return ReadResult::Closed;
      if (error != ERROR_IO_PENDING) return ReadResult::Error;
    }
    DWORD n = 0;
    if (WaitForSingleObject(event_, timeout_ms) != WAIT_OBJECT_0) {
      // The system may write to `ov` and the buffer until the read has ended, so the cancel must
      // be followed by a waiting GetOverlappedResult before this function returns.
      CancelIoEx(h_, &ov);
      // Data may have landed between the time-out and the cancel.
      if (GetOverlappedResult(h_, &ov, &n, TRUE) && n > 0) {
        *got = n;
        return ReadResult::Data;
      }
      return ReadResult::Timeout;
    }
    if (!GetOverlappedResult(h_, &ov, &n, FALSE)) {
      const DWORD error = GetLastError();
      return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ? ReadResult::Closed : ReadResult::Error;
    }
    // Counting an empty read as the end means Data brings at least one byte, which keeps ReadExact
    // moving forward.
    if (n == 0) return ReadResult::Closed;
    *got = n;
    return ReadResult::Data;
  }

  void Close() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

  bool WriteStaysPending(size_t size, DWORD wait_ms) {
    std::vector<uint8_t> bytes(size, 0x5A);
    OVERLAPPED ov = {};
    ov.hEvent = event_;
    ResetEvent(event_);
    DWORD n = 0;
    // A write that completes at once fitted in the pipe's buffer, so nothing stayed pending.
    if (WriteFile(h_, bytes.data(), static_cast<DWORD>(size), nullptr, &ov)) return false;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    const bool pending = WaitForSingleObject(event_, wait_ms) == WAIT_TIMEOUT;
    // `bytes` and `ov` are locals that the pending write still uses; it has to be over before they
    // go out of scope.
    CancelIoEx(h_, &ov);
    GetOverlappedResult(h_, &ov, &n, TRUE);
    return pending;
  }

 private:
  HANDLE h_;
  HANDLE event_;
};

class SocketClient : public RawClient {
 public:
  explicit SocketClient(SOCKET s) : s_(s) {}
  ~SocketClient() override { Close(); }

  bool Send(const Bytes& bytes) override {
    size_t done = 0;
    // send may take just part of the data, so the rest is offered again until all of it is handed
    // over.
    while (done < bytes.size()) {
      const int n =
          send(s_, reinterpret_cast<const char*>(bytes.data() + done), static_cast<int>(bytes.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  ReadResult ReadSome(uint8_t* buffer, size_t capacity, DWORD timeout_ms, size_t* got) override {
    *got = 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s_, &readable);
    timeval tv;
    tv.tv_sec = static_cast<long>(timeout_ms / 1000);
    // The remainder is in microseconds: 2500 ms becomes 2 s and 500000 us.
    tv.tv_usec = static_cast<long>(timeout_ms % 1000) * 1000;
    // Winsock ignores the first argument. A closed connection also counts as readable, so the recv
    // below then returns 0 instead of blocking.
    const int ready = select(0, &readable, nullptr, nullptr, &tv);
    if (ready == 0) return ReadResult::Timeout;
    if (ready < 0) return ReadResult::Error;
    const int n = recv(s_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (n == 0) return ReadResult::Closed;
    if (n < 0) {
      const int error = WSAGetLastError();
      // A connection reset or aborted counts as closed, so tests needn't tell it from a graceful
      // end.
      return error == WSAECONNRESET || error == WSAECONNABORTED ? ReadResult::Closed : ReadResult::Error;
    }
    *got = static_cast<size_t>(n);
    return ReadResult::Data;
  }

  void Close() override {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

  size_t SendUntilBlocked(size_t max_total) {
    u_long on = 1;
    ioctlsocket(s_, FIONBIO, &on);
    std::vector<char> chunk(65536, 0x5A);
    size_t total = 0;
    bool blocked = false;
    // A blocked send can clear up for a moment; it counts as blocked once it
    // stays so for a while.
    int blocked_turns = 0;
    // The total is checked between chunks, so it can pass max_total by up to one chunk less a
    // byte.
    while (total < max_total) {
      const int n = send(s_, chunk.data(), static_cast<int>(chunk.size()), 0);
      if (n > 0) {
        total += static_cast<size_t>(n);
        blocked_turns = 0;
        continue;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) break;
      // Twenty refusals in a row with 25 ms between them make about 475 ms without progress; one
      // successful send starts the count again.
      if (++blocked_turns >= 20) {
        blocked = true;
        break;
      }
      Sleep(25);
    }
    u_long off = 0;
    // Back to blocking mode, because Send treats a would-block result as failure.
    ioctlsocket(s_, FIONBIO, &off);
    return blocked ? total : 0;
  }

 private:
  SOCKET s_;
};

}  // namespace

std::unique_ptr<RawClient> ConnectPipe(const std::string& path) {
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::unique_ptr<RawClient>(new PipeClient(h));
    // Busy means that the pipe exists but its instances are all taken, which can pass; other
    // errors, such as a missing pipe, fail at once.
    if (GetLastError() != ERROR_PIPE_BUSY || GetTickCount() - start > 10000) return nullptr;
    // The result isn't needed: another client may take the freed instance first, so the next
    // CreateFileA decides either way.
    WaitNamedPipeA(path.c_str(), 1000);
  }
}

std::unique_ptr<RawClient> ConnectTcp(bool ipv6, uint16_t port) {
  // Static, so that it outlives this call and the sockets made here can go on being used.
  static SocketsForTest sockets;
  SOCKET s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  // Zeroed so that fields not set below, such as the IPv6 scope id, are 0.
  sockaddr_storage address = {};
  int length;
  if (ipv6) {
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    length = sizeof *a;
  } else {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
    length = sizeof *a;
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    closesocket(s);
    return nullptr;
  }
  return std::unique_ptr<RawClient>(new SocketClient(s));
}

// The cast is unchecked: `client` must come from ConnectPipe, as the one below must come from
// ConnectTcp.
bool PipeWriteStaysPending(RawClient* client, size_t size, DWORD wait_ms) {
  return static_cast<PipeClient*>(client)->WriteStaysPending(size, wait_ms);
}

size_t TcpSendUntilBlocked(RawClient* client, size_t max_total) {
  return static_cast<SocketClient*>(client)->SendUntilBlocked(max_total);
}

}  // namespace test_support
