#pragma once
// Accepts TCP clients on one loopback address (127.0.0.1 or ::1).
#include <winsock2.h>
#include <windows.h>

#include <string>

namespace halyard_peer {

class PeerRun;

class SocketListener {
 public:
  SocketListener() = default;
  ~SocketListener();
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  // family: AF_INET or AF_INET6; port 0 lets the system pick a free one.
  bool Start(int family, uint16_t port, PeerRun* run, std::string* error);
  // Waits for the accepting thread, which ends once the stop event is set.
  void Join();
  uint16_t port() const { return port_; }

 private:
  static DWORD WINAPI Thread(void* param);
  void Accept();

  int family_ = AF_INET;
  uint16_t port_ = 0;
  PeerRun* run_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  WSAEVENT accept_event_ = WSA_INVALID_EVENT;
  HANDLE thread_ = nullptr;
};

}  // namespace halyard_peer
