#pragma once
// A reference-counted run of whole messages: the holder, the link of the queue
// it waits in and the bytes in one heap block of the record's own size, so a
// record costs a single allocation however many messages it holds. Each
// message is led by its little-endian size word. The receive path takes every
// whole message of a read into one record, so a flood of small messages costs
// one block and one queue step per read rather than per message. Giving back
// the last reference frees the block.
#include <stdint.h>

#include "allocation.h"
#include "sync.h"

namespace halyard {

class MessageRecord {
 public:
  // A record of `length` bytes (contents unset) that will hold `messages`
  // whole messages, with one reference held by the caller. Null when out of
  // memory. `site` tells what the record is for.
  static MessageRecord* Create(uint32_t length, AllocationSite site, uint32_t messages = 1);
  // Heap bytes a record of `length` bytes takes, holder and the heap's own
  // block overhead included: what a queue of records costs in memory.
  static uint32_t Footprint(uint32_t length);

  void AddRef();
  void Release();

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint32_t length() const { return length_; }
  uint32_t messages() const { return messages_; }

  MessageRecord(const MessageRecord&) = delete;
  MessageRecord& operator=(const MessageRecord&) = delete;

 private:
  friend class RecordQueue;
  friend class RecordBatch;

  MessageRecord(uint32_t length, uint32_t messages)
      : refs_(1), length_(length), messages_(messages) {}
  ~MessageRecord() = default;

  Counter32 refs_;
  uint32_t length_;
  uint32_t messages_;
  MessageRecord* next_ = nullptr;  // the next record in its queue or batch
};

// The messages of a record, oldest first. The record's maker has checked every
// size word (at least 4, and all of the message inside the record), so the
// walk trusts them.
class MessageCursor {
 public:
  explicit MessageCursor(const MessageRecord& record)
      : at_(record.data()), end_(record.data() + record.length()) {}
  // The next message and its size (its size word); false after the last.
  bool Next(const uint8_t** message, uint32_t* size);

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

}  // namespace halyard
