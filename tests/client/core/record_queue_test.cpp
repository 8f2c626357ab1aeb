// Reference counts are not visible from outside; the native build runs these
// tests under AddressSanitizer, whose leak and use-after-free checks catch a
// reference too few or too many.
#include "client/core/record_queue.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace halyard {
namespace {

// The tag fills every byte, so any one of them identifies the record later. The caller owns the
// one reference it gets. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value, hence the separate null test before the fill.
MessageRecord* MakeRecord(uint8_t tag, uint32_t length = 8) {
  MessageRecord* record = MessageRecord::Create(length, AllocationSite::ReceivedRecord);
  EXPECT_NE(nullptr, record);
  if (record != nullptr) memset(record->data(), tag, length);
  return record;
}

// Creation counts as the first reference and AddRef adds a second, so the data must still be
// readable after one release.
TEST(MessageRecord, HoldsItsBufferUntilTheLastReference) {
  MessageRecord* record = MakeRecord(0x5A, 16);
  record->AddRef();
  record->Release();
  EXPECT_EQ(16u, record->length());
  EXPECT_EQ(0x5A, record->data()[15]);
  record->Release();  // frees the block
}

// A length of zero still yields a record that has to be released, so it cannot be mistaken for a
// failed allocation.
TEST(MessageRecord, EmptyRecordIsAllowed) {
  MessageRecord* record = MessageRecord::Create(0, AllocationSite::ReceivedRecord);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0u, record->length());
  record->Release();
}

// Push takes a reference of its own and Pop passes that one on, so every popped record needs
// exactly one release.
TEST(RecordQueue, PopsInPushOrder) {
  RecordQueue queue;
  MessageRecord* records[3] = {MakeRecord(1), MakeRecord(2), MakeRecord(3)};
  for (MessageRecord* r : records) {
    ASSERT_TRUE(queue.Push(r));
    r->Release();  // the queue's own reference keeps it alive
  }
  EXPECT_EQ(3u, queue.Count());
  for (uint8_t tag = 1; tag <= 3; ++tag) {
    MessageRecord* r = queue.Pop();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(tag, r->data()[0]);
    EXPECT_EQ(3u - tag, queue.Count());
    r->Release();  // the reference the pop handed over
  }
  EXPECT_EQ(nullptr, queue.Pop());
  EXPECT_EQ(0u, queue.Count());
}

// After the queue has run empty, the next push must become the new front, with no tie to the
// record popped before.
TEST(RecordQueue, RefillsAfterRunningEmpty) {
  RecordQueue queue;
  MessageRecord* a = MakeRecord(1);
  ASSERT_TRUE(queue.Push(a));
  a->Release();
  MessageRecord* popped = queue.Pop();
  ASSERT_EQ(a, popped);
  popped->Release();
  MessageRecord* b = MakeRecord(2);
  MessageRecord* c = MakeRecord(3);
  ASSERT_TRUE(queue.Push(b));
  ASSERT_TRUE(queue.Push(c));
  b->Release();
  c->Release();
  popped = queue.Pop();
  EXPECT_EQ(b, popped);
  popped->Release();
  popped = queue.Pop();
  EXPECT_EQ(c, popped);
  popped->Release();
  EXPECT_EQ(nullptr, queue.Pop());
}

// One record is also held by the test and the other by the queue alone, so the clear has to free
// the second and spare the first.
TEST(RecordQueue, ClearGivesBackEveryReference) {
  RecordQueue queue;
  MessageRecord* kept = MakeRecord(7);
  ASSERT_TRUE(queue.Push(kept));
  MessageRecord* other = MakeRecord(8);
  ASSERT_TRUE(queue.Push(other));
  other->Release();
  EXPECT_EQ(2u, queue.Count());
  queue.Clear();
  EXPECT_EQ(0u, queue.Count());
  EXPECT_EQ(nullptr, queue.Pop());
  // Our own reference is untouched by the clear, and the record can queue again.
  EXPECT_EQ(7, kept->data()[0]);
  // Clearing, unlike sealing, leaves the queue open for pushes.
  ASSERT_TRUE(queue.Push(kept));
  kept->Release();
}

// The inner scope ends the queue with two records in it: the one without another owner goes with
// it, the other survives.
TEST(RecordQueue, DestructionGivesBackWhatIsLeft) {
  MessageRecord* r = MakeRecord(9);
  {
    RecordQueue queue;
    ASSERT_TRUE(queue.Push(r));
    MessageRecord* other = MakeRecord(10);
    ASSERT_TRUE(queue.Push(other));
    other->Release();
  }
  EXPECT_EQ(9, r->data()[0]);
  r->Release();
}

// The batch is cut off from the queue: a later push does not show up in it, and the queue counts
// from zero again.
TEST(RecordQueue, TakeAllHandsOverWhatIsQueuedAndLaterPushesWait) {
  RecordQueue queue;
  for (uint8_t tag = 1; tag <= 3; ++tag) {
    MessageRecord* r = MakeRecord(tag);
    ASSERT_TRUE(queue.Push(r));
    r->Release();
  }
  RecordBatch batch = queue.TakeAll();
  EXPECT_EQ(3u, batch.count());
  EXPECT_EQ(0u, queue.Count());
  MessageRecord* late = MakeRecord(4);
  ASSERT_TRUE(queue.Push(late));
  late->Release();
  for (uint8_t tag = 1; tag <= 2; ++tag) {
    MessageRecord* r = batch.Pop();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(tag, r->data()[0]);
    r->Release();
  }
  EXPECT_EQ(1u, batch.count());  // the third goes back with the batch
  EXPECT_EQ(1u, queue.Count());
  MessageRecord* r = queue.Pop();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(4, r->data()[0]);
  r->Release();
}

// Sealing stops only pushes, so what was queued before can still be drained. A refused push takes
// no reference and leaves the record to its caller.
TEST(RecordQueue, SealedQueueRefusesPushesAndKeepsWhatItHas) {
  RecordQueue queue;
  MessageRecord* before = MakeRecord(1);
  ASSERT_TRUE(queue.Push(before));
  before->Release();
  queue.Seal();
  MessageRecord* after = MakeRecord(2);
  EXPECT_FALSE(queue.Push(after));
  EXPECT_EQ(1u, queue.Count());
  after->Release();  // still only ours: freed here
  MessageRecord* r = queue.Pop();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->data()[0]);
  r->Release();
}

}  // namespace
}  // namespace halyard
