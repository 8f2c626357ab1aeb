#pragma once
// A loopback TCP port whose listener never accepts and whose accept queue is
// full: the system drops every new SYN, so a connect to it waits for an
// answer as one to a filtered port does (Linux, and Wine on it). Only ever
// this machine.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/socket_library.h"

namespace test_support {

class FullAcceptQueue {
 public:
  // family: AF_INET (127.0.0.1) or AF_INET6 (::1).
  explicit FullAcceptQueue(int family);
  ~FullAcceptQueue();
  FullAcceptQueue(const FullAcceptQueue&) = delete;
  FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;

  // True once a connect of its own got no answer within 300 ms after the
  // queue filled up.
  bool full() const { return full_; }
  const std::string& address() const { return address_; }
  const std::string& port() const { return port_; }

 private:
  // The outcome of one connect: true when it was made (sits in the queue).
  bool ConnectOnce(DWORD wait_ms, bool* answered);

  SocketsForTest sockets_;
  SOCKET listener_ = INVALID_SOCKET;
  sockaddr_storage bound_{};
  int bound_length_ = 0;
  std::vector<SOCKET> queued_;
  bool full_ = false;
  std::string address_;
  std::string port_;
};

}  // namespace test_support
