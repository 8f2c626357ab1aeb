#pragma once
// One connected client, whatever its transport. Every wait also ends when the
// peer's stop event is set, so no thread outlives a stop.
#include <stdint.h>

namespace halyard_peer {

enum class IoStatus {
  Ok,       // bytes moved
  Closed,   // the client went away
  Stopped,  // the peer is stopping
  Failed,   // any other failure
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most capacity bytes; Ok always with at least one byte, Closed
  // when the client ended the stream.
  IoStatus Read(uint8_t* buffer, uint32_t capacity, uint32_t* received);
  // Writes all length bytes, in as many writes as the transport needs.
  IoStatus Write(const uint8_t* bytes, uint32_t length);
  // Closes the connection; bytes written before stay readable for the client.
  virtual void Close() = 0;
  // Waits until the peer stops (for a connection that is no longer read).
  virtual void WaitForStop() = 0;
  // "pipe", "tcp4" or "tcp6".
  virtual const char* Transport() const = 0;

 protected:
  // One overlapped read or write of the transport; *moved is the byte count.
  virtual IoStatus ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) = 0;
  virtual IoStatus WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) = 0;
};

}  // namespace halyard_peer
