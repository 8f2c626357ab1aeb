#pragma once
// A reference-counted message: the holder, the link of the queue it waits in
// and the message bytes in one heap block, so each record costs a single
// allocation. Giving back the last reference frees the block.
#include <stdint.h>

#include "allocation.h"
#include "sync.h"

namespace halyard {

class MessageRecord {
 public:
  // A record of `length` bytes (contents unset) with one reference held by the
  // caller. Null when out of memory. `site` tells what the record is for.
  static MessageRecord* Create(uint32_t length, AllocationSite site);
  // Heap bytes a record of `length` bytes takes, holder and the heap's own
  // block overhead included: what a queue of records costs in memory.
  static uint32_t Footprint(uint32_t length);

  void AddRef();
  void Release();

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint32_t length() const { return length_; }

  MessageRecord(const MessageRecord&) = delete;
  MessageRecord& operator=(const MessageRecord&) = delete;

 private:
  friend class RecordQueue;
  friend class RecordBatch;

  explicit MessageRecord(uint32_t length) : refs_(1), length_(length) {}
  ~MessageRecord() = default;

  Counter32 refs_;
  uint32_t length_;
  MessageRecord* next_ = nullptr;  // the next record in its queue or batch
};

}  // namespace halyard
