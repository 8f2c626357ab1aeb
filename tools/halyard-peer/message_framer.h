#pragma once
// Cuts the byte stream that a client sends into whole messages by the size
// word at the head of each. A size word below the 16-byte header or above the
// configured limit makes the stream unusable: nothing after it can be framed.
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace halyard_peer {

class MessageFramer {
 public:
  enum class Result { Ready, NeedMore, TooShort, TooLong };

  explicit MessageFramer(uint32_t max_message_size) : max_message_size_(max_message_size) {}

  void Append(const uint8_t* bytes, size_t length);

  // Ready: *message and *length describe the next whole message, valid until
  // the next call of Append or Next. TooShort and TooLong: the size word at
  // the head of the unread bytes is out of bounds (see PendingSizeWord).
  Result Next(const uint8_t** message, size_t* length);

  // The unread bytes (for the log of a malformed message).
  const uint8_t* Pending() const { return buffer_.data() + read_; }
  size_t PendingLength() const { return buffer_.size() - read_; }
  uint32_t PendingSizeWord() const;

 private:
  uint32_t max_message_size_;
  std::vector<uint8_t> buffer_;
  size_t read_ = 0;  // first unread byte
};

}  // namespace halyard_peer
