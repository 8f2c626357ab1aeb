#include "record_queue.h"

#include <new>

namespace halyard {

// Pushes and pops are short; spinning a little avoids sleeping on a pool thread.
RecordQueue::RecordQueue() : lock_(100) {}

RecordQueue::~RecordQueue() { Clear(); }

bool RecordQueue::Push(MessageRecord* record) {
  Node* node = new (std::nothrow) Node{record, nullptr};
  if (node == nullptr) return false;
  record->AddRef();
  Lock hold(lock_);
  if (tail_ == nullptr) {
    head_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
  ++count_;
  return true;
}

MessageRecord* RecordQueue::Pop() {
  Node* node;
  {
    Lock hold(lock_);
    node = head_;
    if (node == nullptr) return nullptr;
    head_ = node->next;
    if (head_ == nullptr) tail_ = nullptr;
    --count_;
  }
  MessageRecord* record = node->record;
  delete node;
  return record;
}

void RecordQueue::Clear() {
  Node* node;
  {
    Lock hold(lock_);
    node = head_;
    head_ = nullptr;
    tail_ = nullptr;
    count_ = 0;
  }
  // The references go back outside the lock: freeing records needs no lock.
  while (node != nullptr) {
    Node* next = node->next;
    node->record->Release();
    delete node;
    node = next;
  }
}

uint32_t RecordQueue::Count() {
  Lock hold(lock_);
  return count_;
}

}  // namespace halyard
