#pragma once
// First-in, first-out queue of MessageRecord references in singly linked nodes.
// Each push, pop or clear holds the queue's own critical section (spin count 100)
// for that one operation only.
#include <stdint.h>

#include "message_record.h"
#include "sync.h"

namespace halyard {

class RecordQueue {
 public:
  RecordQueue();
  ~RecordQueue();  // clears
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // Takes a reference of its own. False (nothing queued, no reference taken)
  // when the node cannot be allocated.
  bool Push(MessageRecord* record);
  // Hands the oldest node's reference to the caller; null when empty.
  MessageRecord* Pop();
  // Gives back every reference.
  void Clear();
  uint32_t Count();

 private:
  struct Node {
    MessageRecord* record;
    Node* next;
  };
  CriticalSection lock_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace halyard
