#pragma once
// Receive framing: keeps the bytes received so far in one growing buffer and
// cuts whole messages out of them by the little-endian size word at the head of
// every message. No I/O: the read path adds bytes, extracts messages, and asks
// where the next read goes. Compiles without the Windows headers.
#include <stdint.h>

namespace halyard {

enum class ExtractResult : int32_t {
  MessageReady = 0,
  NeedMore = 1,
  TooLong = 2,
  TooShort = 3,
  NoMemory = 4,
};

// The last message taken out. Whoever takes the data over sets it back to
// empty (0, 0, null); otherwise its storage serves the next message.
struct MessageBuffer {
  uint32_t size = 0;
  uint32_t capacity = 0;
  uint8_t* data = nullptr;  // malloc'd
};

constexpr int32_t kInitialReceiveCapacity = 2048;
constexpr int32_t kReceiveGrowStep = 2048;
// The receive buffer never grows past this; a longer message is refused like
// one above the maximum message size.
constexpr int32_t kReceiveCeiling = 0x100000;
constexpr uint32_t kDefaultMaxMessageSize = 1024;

class ReceiveFraming {
 public:
  ReceiveFraming() = default;
  ~ReceiveFraming();  // FreeResources
  ReceiveFraming(const ReceiveFraming&) = delete;
  ReceiveFraming& operator=(const ReceiveFraming&) = delete;

  // Allocates the 2048-byte receive buffer and an empty message buffer and
  // stores the largest size word accepted. False when out of memory.
  bool Attach(uint32_t max_message_size);
  // Drops any buffered bytes: both positions back to the receive start.
  void Reset();
  // Frees the receive buffer and the message buffer; positions cleared.
  void FreeResources();

  // Where the next read goes and how much room it has.
  uint8_t* FreeTail() const { return end_of_data_; }
  uint32_t FreeTailLength() const;
  // A completed read transferred `bytes` into the free tail.
  void AddReceived(uint32_t bytes);

  ExtractResult ExtractMessage();
  MessageBuffer* message_buffer() { return message_buffer_; }

  // Inspection.
  uint8_t* receive_start() const { return receive_start_; }
  uint8_t* end_of_data() const { return end_of_data_; }
  uint8_t* read_position() const { return read_position_; }
  int32_t receive_capacity() const { return receive_capacity_; }
  uint32_t max_message_size() const { return max_message_size_; }

 private:
  uint8_t* receive_start_ = nullptr;
  uint8_t* end_of_data_ = nullptr;
  uint8_t* read_position_ = nullptr;
  int32_t receive_capacity_ = 0;
  MessageBuffer* message_buffer_ = nullptr;
  uint32_t max_message_size_ = kDefaultMaxMessageSize;
};

}  // namespace halyard
