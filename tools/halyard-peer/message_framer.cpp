#include "message_framer.h"

#include "wire_format.h"

namespace halyard_peer {

void MessageFramer::Append(const uint8_t* bytes, size_t length) {
  // Drop what has been taken out before growing, so the buffer stays about
  // the size of one message.
  if (read_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + length);
}

uint32_t MessageFramer::PendingSizeWord() const { return PendingLength() >= 4 ? LoadU32(Pending()) : 0; }

MessageFramer::Result MessageFramer::Next(const uint8_t** message, size_t* length) {
  const size_t avail = PendingLength();
  if (avail < 4) return Result::NeedMore;
  const uint32_t size = PendingSizeWord();
  if (size < kMessageHeaderSize) return Result::TooShort;
  if (size > max_message_size_) return Result::TooLong;
  if (avail < size) return Result::NeedMore;
  *message = Pending();
  *length = size;
  read_ += size;
  return Result::Ready;
}

}  // namespace halyard_peer
