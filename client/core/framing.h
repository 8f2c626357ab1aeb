#pragma once
// Receive framing: keeps the bytes received so far in one growing buffer and
// cuts whole messages out of them by the little-endian size word at the head of
// every message. No I/O: the read path adds bytes, takes messages, and asks
// where the next read goes. Unread bytes always start at the receive start.
// Compiles without the Windows headers.
#include <stdint.h>

#include "message_record.h"

namespace halyard {

enum class ExtractResult : uint32_t {
  MessageReady = 0,
  NeedMore = 1,
  TooLong = 2,
  TooShort = 3,
  NoMemory = 4,
};

constexpr uint32_t kInitialReceiveCapacity = 2048;
constexpr uint32_t kReceiveGrowStep = 2048;
// The receive buffer never grows past this; a longer message is refused like
// one above the maximum message size.
constexpr uint32_t kReceiveCeiling = 0x100000;

class ReceiveFraming {
 public:
  ReceiveFraming() = default;
  ~ReceiveFraming();  // FreeResources
  ReceiveFraming(const ReceiveFraming&) = delete;
  ReceiveFraming& operator=(const ReceiveFraming&) = delete;

  // Allocates the receive buffer, `capacity` bytes (a multiple of the growth
  // step, at least the first 2048), and stores the largest size word accepted
  // (the connection's configured MaxReceiveSize). False when out of memory.
  bool Attach(uint32_t max_message_size, uint32_t capacity = kInitialReceiveCapacity);
  // Drops any buffered bytes and a refusal.
  void Reset();
  // Frees the receive buffer; positions cleared.
  void FreeResources();

  // Where the next read goes and how much room it has.
  uint8_t* FreeTail() const { return end_of_data_; }
  uint32_t FreeTailLength() const;
  // A completed read transferred `bytes` into the free tail.
  void AddReceived(uint32_t bytes);

  // Takes every whole message buffered out in one hand-over. MessageReady:
  // `*messages` is a record of its own (one reference, the caller's) holding
  // copies of them back to back, oldest first, with its message count; the
  // framing keeps nothing of them. Each size word is checked before its
  // message is taken: the messages in front of a refused one still come out,
  // and the next call refuses it. What is left moves to the receive start,
  // so the free tail is as long as it can be. Otherwise `*messages` is
  // untouched. NeedMore grows the buffer by a step when one incomplete
  // message fills it. TooLong and TooShort are final: every later call
  // answers the same at once, and the refused message stays where it is.
  ExtractResult TakeMessages(MessageRecord** messages);

  // Inspection.
  uint8_t* receive_start() const { return receive_start_; }
  uint8_t* end_of_data() const { return end_of_data_; }
  // Bytes received and not taken out.
  uint32_t unread() const { return static_cast<uint32_t>(end_of_data_ - receive_start_); }
  uint32_t receive_capacity() const { return receive_capacity_; }
  uint32_t max_message_size() const { return max_message_size_; }

 private:
  // With no whole message buffered: grows the buffer by a step when it is
  // full (up to the ceiling). NoMemory when that growth fails, else NeedMore.
  ExtractResult GrowIfFull();

  uint8_t* receive_start_ = nullptr;
  uint8_t* end_of_data_ = nullptr;
  uint32_t receive_capacity_ = 0;
  // Given by Attach; nothing is taken before.
  uint32_t max_message_size_ = 0;
  // NeedMore while nothing has been refused; TooLong or TooShort for good.
  ExtractResult refusal_ = ExtractResult::NeedMore;
};

}  // namespace halyard
