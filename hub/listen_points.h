#pragma once
// Where the hub listens: TCP on 127.0.0.1 and ::1 (the same port, held
// exclusively), and a named pipe whose first instance is created as the
// first of its name (a process that holds the name already is an error, not
// a silent share), that refuses remote clients, and that only the current
// user may open.
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

class TcpListeners {
 public:
  TcpListeners() = default;
  ~TcpListeners();
  TcpListeners(const TcpListeners&) = delete;
  TcpListeners& operator=(const TcpListeners&) = delete;

  // Binds and listens on port (0: a free one, the same for both). IPv6 is
  // left out only where this machine has no ::1. False with *error set.
  bool Open(uint16_t port, std::string* error);
  SOCKET v4() const { return v4_; }
  SOCKET v6() const { return v6_; }
  uint16_t port() const { return port_; }

 private:
  void CloseAll();
  SOCKET v4_ = INVALID_SOCKET;
  SOCKET v6_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

class PipeInstances {
 public:
  PipeInstances() = default;
  PipeInstances(const PipeInstances&) = delete;
  PipeInstances& operator=(const PipeInstances&) = delete;

  // The first instance of \\.\pipe\NAME. False with *error set.
  bool OpenFirst(const std::string& name, HANDLE* instance, std::string* error);
  // One more instance of the same name (overlapped), or INVALID_HANDLE_VALUE.
  HANDLE Next();
  const std::string& path() const { return path_; }

 private:
  HANDLE Create(bool first);
  std::string path_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  std::vector<BYTE> acl_;
  std::vector<BYTE> user_;
};

// "127.0.0.1:50123" or "[::1]:50123".
std::string SocketAddressText(const sockaddr* address);
