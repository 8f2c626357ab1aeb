#pragma once
// One accepted TCP connection, read and written with overlapped Winsock I/O so
// that a stop interrupts any wait.
#include <winsock2.h>
#include <windows.h>

#include "byte_stream.h"

namespace halyard_peer {

class SocketStream : public ByteStream {
 public:
  // Takes the socket over. transport: "tcp4" or "tcp6". stop: the peer's
  // stop event.
  SocketStream(SOCKET socket, const char* transport, HANDLE stop);
  ~SocketStream() override;

  void Close() override;
  const char* Transport() const override { return transport_; }

 protected:
  IoStatus ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) override;
  IoStatus WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) override;

 private:
  IoStatus Finish(WSAOVERLAPPED* ov, int started, DWORD* transferred);

  SOCKET socket_;
  const char* transport_;
  WSAEVENT read_event_;
  WSAEVENT write_event_;
};

}  // namespace halyard_peer
