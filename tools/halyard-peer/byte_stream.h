#pragma once
// One connected client, whatever its transport. Every wait also ends when the
// peer's stop event is set, or once the stream is cancelled, so no thread
// outlives a stop or the end of its session.
#include <windows.h>
#include <stdint.h>

namespace halyard_peer {

enum class IoStatus {
  Ok,       // bytes moved
  Closed,   // the client went away
  Stopped,  // the peer is stopping, or the stream was cancelled
  Failed,   // any other failure
};

class ByteStream {
 public:
  // stop: the peer's stop event, not owned.
  explicit ByteStream(HANDLE stop);
  virtual ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Reads at most capacity bytes; Ok always with at least one byte, Closed
  // when the client ended the stream.
  IoStatus Read(uint8_t* buffer, uint32_t capacity, uint32_t* received);
  // Writes all length bytes, in as many writes as the transport needs. One
  // thread may read while another writes; writes are the caller's to order.
  IoStatus Write(const uint8_t* bytes, uint32_t length);
  // Ends every wait of the stream, now and later, with Stopped (any thread):
  // a session ends its writer this way before it closes the stream.
  void Cancel();
  // Waits ms milliseconds; Stopped when the peer stops or the stream is
  // cancelled first.
  IoStatus Pause(uint32_t ms);
  // Closes the connection; bytes written before stay readable for the client.
  virtual void Close() = 0;
  // Waits until the peer stops (for a connection that is no longer read).
  void WaitForStop();
  // "pipe", "tcp4" or "tcp6".
  virtual const char* Transport() const = 0;

 protected:
  // One overlapped read or write of the transport; *moved is the byte count.
  virtual IoStatus ReadOnce(uint8_t* buffer, uint32_t capacity, uint32_t* moved) = 0;
  virtual IoStatus WriteOnce(const uint8_t* bytes, uint32_t length, uint32_t* moved) = 0;
  // Waits for an operation's event; false when the peer stops or the stream
  // is cancelled first (the caller then cancels the operation).
  bool WaitForIo(HANDLE io_event);
  // False when the cancel event could not be made: the transports then fail
  // every operation rather than wait where a cancel could not reach.
  bool Cancellable() const { return cancel_ != nullptr; }

  HANDLE stop_;

 private:
  HANDLE cancel_;
};

}  // namespace halyard_peer
