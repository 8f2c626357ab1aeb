// Record blocks kept for reuse: records of a read's size share one block size,
// a block given back serves the next such record without the heap, at most
// kSpareBlocks wait, and freeing them leaves nothing kept. Smaller records
// keep blocks of their own size.
#include <vector>

#include <gtest/gtest.h>

#include "client/core/message_record.h"
#include "tests/support/failing_allocations.h"

namespace halyard {
namespace {

class SpareRecordBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { MessageRecord::FreeSpareBlocks(); }
  void TearDown() override {
    MessageRecord::FreeSpareBlocks();
    EXPECT_EQ(MessageRecord::SpareBlockCount(), 0u);
  }
  static MessageRecord* Make(uint32_t length) {
    MessageRecord* record = MessageRecord::Create(length, AllocationSite::ReceivedRecord);
    EXPECT_NE(record, nullptr);
    return record;
  }
};

TEST_F(SpareRecordBlocksTest, ABlockGivenBackServesTheNextRecordOfTheSizeClass) {
  test_support::FailingAllocations allocations(0);
  MessageRecord* first = Make(kSpareFrom);
  void* const block = first;
  first->Release();
  EXPECT_EQ(MessageRecord::SpareBlockCount(), 1u);

  // Another length of the class takes the kept block, without the heap.
  MessageRecord* second = Make(kSpareBlockLength);
  EXPECT_EQ(static_cast<void*>(second), block);
  EXPECT_EQ(MessageRecord::SpareBlockCount(), 0u);
  second->data()[kSpareBlockLength - 1] = 0x5A;  // the whole length is there
  second->Release();

  // Below the class a record has a block of its own size, and gives it back
  // to the heap.
  MessageRecord* small = Make(kSpareFrom - 1);
  EXPECT_NE(static_cast<void*>(small), block);
  small->Release();
  EXPECT_EQ(MessageRecord::SpareBlockCount(), 1u);

  const std::vector<test_support::AllocationCall> calls = allocations.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].size, sizeof(MessageRecord) + kSpareBlockLength);
  EXPECT_EQ(calls[1].size, sizeof(MessageRecord) + kSpareFrom - 1);
}

TEST_F(SpareRecordBlocksTest, AtMostTheLimitIsKeptAndFreeingEmptiesThem) {
  std::vector<MessageRecord*> records;
  for (uint32_t i = 0; i < kSpareBlocks + 3; ++i) records.push_back(Make(40000));
  for (MessageRecord* record : records) record->Release();
  EXPECT_EQ(MessageRecord::SpareBlockCount(), kSpareBlocks);
  MessageRecord::FreeSpareBlocks();
  EXPECT_EQ(MessageRecord::SpareBlockCount(), 0u);
  // With none kept, the next record comes from the heap again.
  test_support::FailingAllocations allocations(0);
  Make(40000)->Release();
  EXPECT_EQ(allocations.Calls().size(), 1u);
}

TEST(MessageRecordFootprint, CountsTheBlockARecordReallyTakes) {
  const uint32_t block = MessageRecord::Footprint(kSpareBlockLength);
  for (uint32_t length : {kSpareFrom, 40000u, kSpareBlockLength}) {
    EXPECT_EQ(MessageRecord::Footprint(length), block) << length;
  }
  // Outside the class a record costs its own length.
  EXPECT_LT(MessageRecord::Footprint(kSpareFrom - 1), MessageRecord::Footprint(kSpareFrom));
  EXPECT_LT(MessageRecord::Footprint(100), MessageRecord::Footprint(200));
  EXPECT_GT(MessageRecord::Footprint(kSpareBlockLength + 16), block);
}

}  // namespace
}  // namespace halyard
