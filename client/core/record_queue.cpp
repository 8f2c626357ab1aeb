#include "record_queue.h"

#include <assert.h>

namespace halyard {

RecordBatch::RecordBatch(RecordBatch&& other) noexcept : head_(other.head_), count_(other.count_) {
  other.head_ = nullptr;
  other.count_ = 0;
}

RecordBatch::~RecordBatch() {
  while (MessageRecord* record = Pop()) record->Release();
}

MessageRecord* RecordBatch::Pop() {
  MessageRecord* record = head_;
  if (record == nullptr) {
    assert(count_ == 0);
    return nullptr;
  }
  head_ = record->next_;
  record->next_ = nullptr;
  --count_;
  return record;
}

// Pushes and pops are short; spinning a little avoids sleeping on a pool thread.
RecordQueue::RecordQueue() : lock_(100) {}

RecordQueue::~RecordQueue() { Clear(); }

bool RecordQueue::Push(MessageRecord* record) {
  Lock hold(lock_);
  if (sealed_) return false;
  // The link lives in the record: queued twice would cut the chain.
  assert(record->next_ == nullptr && record != tail_);
  record->AddRef();
  if (tail_ == nullptr) {
    head_ = record;
  } else {
    tail_->next_ = record;
  }
  tail_ = record;
  ++count_;
  messages_ += record->messages();
  return true;
}

MessageRecord* RecordQueue::Pop() {
  Lock hold(lock_);
  MessageRecord* record = head_;
  if (record == nullptr) return nullptr;
  head_ = record->next_;
  if (head_ == nullptr) tail_ = nullptr;
  record->next_ = nullptr;
  --count_;
  messages_ -= record->messages();
  return record;
}

RecordBatch RecordQueue::TakeAll() {
  Lock hold(lock_);
  RecordBatch batch(head_, count_);
  head_ = nullptr;
  tail_ = nullptr;
  count_ = 0;
  messages_ = 0;
  return batch;
}

void RecordQueue::Clear() {
  // The references go back outside the lock: freeing records needs no lock.
  RecordBatch all = TakeAll();
}

void RecordQueue::Seal() {
  Lock hold(lock_);
  sealed_ = true;
}

uint32_t RecordQueue::Count() {
  Lock hold(lock_);
  return count_;
}

uint32_t RecordQueue::MessageCount() {
  Lock hold(lock_);
  return messages_;
}

}  // namespace halyard
