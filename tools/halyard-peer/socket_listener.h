#pragma once
// Accepts TCP clients on one address: 127.0.0.1 or ::1 unless told otherwise.
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "listen_address.h"

namespace halyard_peer {

class PeerRun;

class SocketListener {
 public:
  SocketListener() = default;
  ~SocketListener();
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  // Binds to the address (its family picks IPv4 or IPv6); port 0 lets the
  // system pick a free one.
  bool Start(const ListenAddress& address, uint16_t port, PeerRun* run, std::string* error);
  // Waits for the accepting thread, which ends once the stop event is set.
  void Join();
  uint16_t port() const { return port_; }

 private:
  static DWORD WINAPI Thread(void* param);
  void Accept();

  int family_ = AF_INET;
  std::string where_;  // the address as the messages show it
  uint16_t port_ = 0;
  PeerRun* run_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  WSAEVENT accept_event_ = WSA_INVALID_EVENT;
  HANDLE thread_ = nullptr;
};

}  // namespace halyard_peer
