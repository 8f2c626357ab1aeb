/*
 * Sets up a loopback port on which a further TCP connect should go unanswered. It listens with the
 * smallest backlog, never accepts, and connects to itself until an attempt gets no answer. The
 * connections made on the way stay open until destruction, so that they keep their places in the
 * queue.
 */
#include "tests/support/full_accept_queue.h"

#include <ws2tcpip.h>

namespace test_support {
namespace {

// The connects that may go into the queue before one stays unanswered; the
// smallest backlog holds one or two.
constexpr int kMostQueued = 16;
constexpr DWORD kNoAnswerMs = 300;

}  // namespace

FullAcceptQueue::FullAcceptQueue(int family) : address_(family == AF_INET ? "127.0.0.1" : "::1") {
  if (!sockets_.started()) return;
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // Service "0" lets the system pick a free port; getsockname reads back which one, and
  // getnameinfo turns it into text.
  if (getaddrinfo(address_.c_str(), "0", &hints, &list) != 0 || list == nullptr) return;
  listener_ = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  bound_length_ = sizeof bound_;
  const bool listening =
      listener_ != INVALID_SOCKET && bind(listener_, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound_), &bound_length_) == 0 && listen(listener_, 0) == 0;
  freeaddrinfo(list);
  if (!listening) return;
  char service[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&bound_), bound_length_, nullptr, 0, service, sizeof service,
                  NI_NUMERICSERV) != 0) {
    return;
  }
  port_ = service;
  for (int i = 0; i < kMostQueued; ++i) {
    bool answered = false;
    if (!ConnectOnce(kNoAnswerMs, &answered)) {
      // An attempt that failed with an answer, such as a refusal, says nothing about the queue and
      // must not count as full.
      full_ = !answered;
      return;
    }
  }
}

FullAcceptQueue::~FullAcceptQueue() {
  for (SOCKET s : queued_) closesocket(s);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

bool FullAcceptQueue::ConnectOnce(DWORD wait_ms, bool* answered) {
  SOCKET s = socket(bound_.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  bool made = connect(s, reinterpret_cast<sockaddr*>(&bound_), bound_length_) == 0;
  // A non-blocking connect usually reports WSAEWOULDBLOCK, and select then waits for the outcome:
  // writable means connected, the third set means failed.
  if (!made && WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = {0, static_cast<long>(wait_ms) * 1000};
    // Zero means that the time ran out. An error of select itself counts as answered, so it is not
    // taken for a full queue.
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    *answered = ready != 0;
    made = ready == 1 && FD_ISSET(s, &writable);
  } else {
    *answered = true;
  }
  if (!made) {
    closesocket(s);
    return false;
  }
  queued_.push_back(s);
  return true;
}

}  // namespace test_support
