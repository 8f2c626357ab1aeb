#pragma once
// First-in, first-out queue of MessageRecord references, linked through the
// records themselves, so queueing allocates nothing and cannot fail for lack
// of memory. A record is in at most one queue at a time. Each operation holds
// the queue's own critical section (spin count 100) for that operation only.
#include <stdint.h>

#include "message_record.h"
#include "sync.h"

namespace halyard {

// Records taken off a queue at once, oldest first; used by one thread only.
// Whatever is not popped goes back (references given back) with the batch.
class RecordBatch {
 public:
  RecordBatch() = default;
  RecordBatch(MessageRecord* head, uint32_t count) : head_(head), count_(count) {}
  RecordBatch(RecordBatch&& other) noexcept;
  RecordBatch& operator=(RecordBatch&&) = delete;
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;
  ~RecordBatch();

  // Hands the oldest record's reference to the caller; null when empty.
  MessageRecord* Pop();
  uint32_t count() const { return count_; }

 private:
  MessageRecord* head_ = nullptr;
  uint32_t count_ = 0;
};

class RecordQueue {
 public:
  RecordQueue();
  ~RecordQueue();  // clears
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // Takes a reference of its own. False, with nothing queued and no reference
  // taken, once the queue has been sealed.
  bool Push(MessageRecord* record);
  // Hands the oldest record's reference to the caller; null when empty.
  MessageRecord* Pop();
  // Everything queued now, in one step; later pushes stay for the next take.
  RecordBatch TakeAll();
  // Gives back every reference.
  void Clear();
  // Refuses every later push; what is queued stays.
  void Seal();
  // Records queued, and the messages they hold.
  uint32_t Count();
  uint32_t MessageCount();

 private:
  CriticalSection lock_;
  MessageRecord* head_ = nullptr;
  MessageRecord* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t messages_ = 0;
  bool sealed_ = false;
};

}  // namespace halyard
