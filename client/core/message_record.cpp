#include "message_record.h"

#include <assert.h>

#include <new>

#include "wire.h"

namespace halyard {

MessageRecord* MessageRecord::Create(uint32_t length, AllocationSite site, uint32_t messages) {
  // The bytes follow the holder; a length near 2^32 must not wrap the block
  // size on a 32-bit build.
  const size_t block_size = sizeof(MessageRecord) + static_cast<size_t>(length);
  if (block_size < length) return nullptr;
  void* block = Allocate(block_size, site);
  if (block == nullptr) return nullptr;
  return new (block) MessageRecord(length, messages);
}

uint32_t MessageRecord::Footprint(uint32_t length) {
  // The system heaps round blocks up to 8 (32-bit) or 16 bytes (64-bit) and
  // put a header of the same size before each; count 16 of both.
  const uint64_t block = (static_cast<uint64_t>(sizeof(MessageRecord)) + length + 15) / 16 * 16;
  const uint64_t total = block + 16;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

void MessageRecord::AddRef() { AtomicIncrement(&refs_); }

void MessageRecord::Release() {
  const int32_t left = AtomicDecrement(&refs_);
  assert(left >= 0);
  if (left == 0) {
    assert(next_ == nullptr);  // a queue holds a reference of its own
    this->~MessageRecord();
    Free(this);
  }
}

bool MessageCursor::Next(const uint8_t** message, uint32_t* size) {
  if (end_ - at_ < 4) {
    assert(at_ == end_);  // no torn message at the end
    return false;
  }
  const uint32_t n = GetU32(at_);
  assert(n >= 4 && n <= static_cast<size_t>(end_ - at_));
  *message = at_;
  *size = n;
  at_ += n;
  return true;
}

}  // namespace halyard
