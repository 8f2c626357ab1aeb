#include "byte_stream.h"

namespace halyard_peer {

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
    if (n == 0) return IoStatus::Failed;
    bytes += n;
    length -= n;
  }
  return IoStatus::Ok;
}

}  // namespace halyard_peer
