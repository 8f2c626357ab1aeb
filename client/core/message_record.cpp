#include "message_record.h"

#include <assert.h>
#include <stdlib.h>

#include <new>

namespace halyard {

MessageRecord* MessageRecord::Create(uint32_t length) {
  // The bytes follow the holder; a length near 2^32 must not wrap the block
  // size on a 32-bit build.
  const size_t block_size = sizeof(MessageRecord) + static_cast<size_t>(length);
  if (block_size < length) return nullptr;
  void* block = malloc(block_size);
  if (block == nullptr) return nullptr;
  return new (block) MessageRecord(length);
}

void MessageRecord::AddRef() { AtomicIncrement(&refs_); }

void MessageRecord::Release() {
  const int32_t left = AtomicDecrement(&refs_);
  assert(left >= 0);
  if (left == 0) {
    this->~MessageRecord();
    free(this);
  }
}

}  // namespace halyard
