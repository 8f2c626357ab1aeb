#include "message_record.h"

#include <assert.h>

#include <atomic>
#include <new>

#include "wire.h"

#if defined(__SANITIZE_ADDRESS__)
#define BW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_ASAN 1
#endif
#endif
#if defined(BW_ASAN)
#include <sanitizer/asan_interface.h>
// A kept block is off limits until it is taken again, so a record used after
// its last Release is still caught.
#define BW_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define BW_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define BW_POISON(block, size) ((void)(block), (void)(size))
#define BW_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace halyard {
namespace {

constexpr size_t kSpareBlockSize = sizeof(MessageRecord) + kSpareBlockLength;

// Each slot holds one kept block or null; taking and keeping are one atomic
// exchange each, from any thread.
std::atomic<void*> g_spare[kSpareBlocks];

bool TakesSpareSizedBlock(uint32_t length) { return length >= kSpareFrom && length <= kSpareBlockLength; }

void* TakeSpareBlock() {
  for (std::atomic<void*>& slot : g_spare) {
    if (slot.load(std::memory_order_relaxed) == nullptr) continue;
    void* block = slot.exchange(nullptr, std::memory_order_acquire);
    if (block != nullptr) {
      BW_UNPOISON(block, kSpareBlockSize);
      return block;
    }
  }
  return nullptr;
}

bool KeepSpareBlock(void* block) {
  BW_POISON(block, kSpareBlockSize);
  for (std::atomic<void*>& slot : g_spare) {
    void* empty = nullptr;
    if (slot.load(std::memory_order_relaxed) == nullptr &&
        slot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) {
      return true;
    }
  }
  BW_UNPOISON(block, kSpareBlockSize);
  return false;
}

}  // namespace

MessageRecord* MessageRecord::Create(uint32_t length, AllocationSite site, uint32_t messages) {
  void* block = nullptr;
  if (TakesSpareSizedBlock(length)) {
    block = TakeSpareBlock();
    if (block == nullptr) block = Allocate(kSpareBlockSize, site);
  } else {
    // The bytes follow the holder; a length near 2^32 must not wrap the
    // block size on a 32-bit build.
    const size_t block_size = sizeof(MessageRecord) + static_cast<size_t>(length);
    if (block_size < length) return nullptr;
    block = Allocate(block_size, site);
  }
  if (block == nullptr) return nullptr;
  return new (block) MessageRecord(length, messages);
}

uint32_t MessageRecord::Footprint(uint32_t length) {
  // The system heaps round blocks up to 8 (32-bit) or 16 bytes (64-bit) and
  // put a header of the same size before each; count 16 of both.
  const uint64_t bytes = TakesSpareSizedBlock(length) ? kSpareBlockLength : length;
  const uint64_t block = (static_cast<uint64_t>(sizeof(MessageRecord)) + bytes + 15) / 16 * 16;
  const uint64_t total = block + 16;
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

void MessageRecord::FreeSpareBlocks() {
  for (std::atomic<void*>& slot : g_spare) {
    void* block = slot.exchange(nullptr, std::memory_order_acquire);
    if (block == nullptr) continue;
    BW_UNPOISON(block, kSpareBlockSize);
    Free(block);
  }
}

uint32_t MessageRecord::SpareBlockCount() {
  uint32_t count = 0;
  for (const std::atomic<void*>& slot : g_spare) count += slot.load() != nullptr;
  return count;
}

void MessageRecord::AddRef() { AtomicIncrement(&refs_); }

void MessageRecord::Release() {
  const int32_t left = AtomicDecrement(&refs_);
  assert(left >= 0);
  if (left == 0) {
    assert(next_ == nullptr);  // a queue holds a reference of its own
    const bool spare_sized = TakesSpareSizedBlock(length_);
    this->~MessageRecord();
    if (!spare_sized || !KeepSpareBlock(this)) Free(this);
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
