/*
 * Holds what the transports share: Read and Write turn single transport operations into whole
 * results, and the waits end early on the peer's stop event or the stream's own cancel event.
 */
#include "byte_stream.h"

namespace halyard_peer {

// A manual-reset event stays set once Cancel sets it, which is what ends later waits as well.
ByteStream::ByteStream(HANDLE stop) : stop_(stop), cancel_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

ByteStream::~ByteStream() {
  if (cancel_ != nullptr) CloseHandle(cancel_);
}

IoStatus ByteStream::Read(uint8_t* buffer, uint32_t capacity, uint32_t* received) {
  *received = 0;
  uint32_t n = 0;
  const IoStatus status = ReadOnce(buffer, capacity, &n);
  if (status != IoStatus::Ok) return status;
  if (n == 0) return IoStatus::Closed;  // orderly end of the client's stream
  *received = n;
  return IoStatus::Ok;
}

IoStatus ByteStream::Write(const uint8_t* bytes, uint32_t length) {
  while (length > 0) {
    uint32_t n = 0;
    const IoStatus status = WriteOnce(bytes, length, &n);
    if (status != IoStatus::Ok) return status;
    // Without this, a write that moves no bytes would repeat forever.
    if (n == 0) return IoStatus::Failed;
    bytes += n;
    length -= n;
  }
  return IoStatus::Ok;
}

void ByteStream::Cancel() {
  if (cancel_ != nullptr) SetEvent(cancel_);
}

bool ByteStream::WaitForIo(HANDLE io_event) {
  // The lowest signalled index wins, so an operation that has finished counts as done even if a
  // stop arrives with it.
  HANDLE waits[3] = {io_event, stop_, cancel_};
  return WaitForMultipleObjects(3, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
}

IoStatus ByteStream::Pause(uint32_t ms) {
  HANDLE waits[2] = {stop_, cancel_};
  const DWORD count = cancel_ != nullptr ? 2 : 1;
  return WaitForMultipleObjects(count, waits, FALSE, ms) == WAIT_TIMEOUT ? IoStatus::Ok : IoStatus::Stopped;
}

void ByteStream::WaitForStop() { WaitForSingleObject(stop_, INFINITE); }

}  // namespace halyard_peer
