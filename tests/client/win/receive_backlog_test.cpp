// What the receive side does with more than the caller takes: a flood that
// nobody dispatches stops the reads at the backlog's high mark and loses
// nothing once dispatch resumes; after a close nothing more is taken out.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "client/win/client_state.h"
#include "test_connection.h"
#include "tests/support/faulty_transport.h"

namespace halyard_test {
namespace {

using halyard::CloseCause;
using halyard::DispatchResult;
using halyard::kReceiveHighWater;
using halyard::kReceiveLowWater;
using halyard::MessageRecord;

// Near the default maximum: the mark is reached in few reads and records.
constexpr uint32_t kRecordSize = 1000;

using ReceiveBacklogTest = TornDownAfterEachTest;

// Records numbered at byte 12, `count` of them from number `first`.
std::vector<uint8_t> NumberedRecords(uint32_t first, uint32_t count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(count) * kRecordSize);
  for (uint32_t n = first; n < first + count; ++n) {
    std::vector<uint8_t> record = MakeMessage(kRecordSize, static_cast<uint8_t>(n));
    memcpy(record.data() + 12, &n, 4);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Checks that records come numbered 0, 1, 2 ... and counts them.
struct InOrder {
  uint32_t next = 0;
  uint32_t out_of_order = 0;
};

void CALLBACK CheckNumber(const void* record, uint32_t size, void* context) {
  InOrder* seen = static_cast<InOrder*>(context);
  uint32_t n = 0xFFFFFFFFu;
  if (size == kRecordSize) memcpy(&n, static_cast<const uint8_t*>(record) + 12, 4);
  if (n != seen->next) ++seen->out_of_order;
  ++seen->next;
}

TEST_P(ReceiveBacklogTest, FloodNobodyDispatchesStopsTheReadsAtTheHighMarkAndLosesNothing) {
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  // Three high marks' worth of records, sent from a thread of its own: it
  // blocks once the client stops reading.
  const uint32_t per_mark = kReceiveHighWater / MessageRecord::Footprint(kRecordSize);
  const uint32_t total = 3 * per_mark;
  constexpr uint32_t kPerChunk = 64;
  std::atomic<bool> all_sent{false};
  std::atomic<bool> send_failed{false};
  std::thread sender([&] {
    for (uint32_t first = 0; first < total; first += kPerChunk) {
      const uint32_t count = total - first < kPerChunk ? total - first : kPerChunk;
      if (!c.peer().Send(NumberedRecords(first, count))) {
        send_failed = true;
        return;
      }
    }
    all_sent = true;
  });

  // Nobody dispatches: the reads stop once the queue reaches the high mark,
  // and what is queued stays within one read's record of it.
  const bool paused = WaitUntil([&] { return c->read_paused(); });
  EXPECT_TRUE(paused);
  EXPECT_GE(c->queued_bytes(), kReceiveHighWater);
  EXPECT_LT(c->queued_bytes(), kReceiveHighWater + MessageRecord::Footprint(halyard::kChannelReceiveCapacity));
  EXPECT_FALSE(all_sent.load());
  EXPECT_FALSE(c->IsClosed());

  // Dispatching as the notify event says brings every record, in order.
  InOrder seen;
  bool stalled = false;
  while (seen.next < total && paused && !stalled) {
    EXPECT_EQ(c->Dispatch(CheckNumber, &seen), DispatchResult::Drained);
    if (seen.next < total && c->queued_received() == 0 && WaitForSingleObject(c.event(), kWaitMs) != WAIT_OBJECT_0) {
      stalled = true;
    }
  }
  EXPECT_FALSE(stalled) << "no record came after " << seen.next;
  // The client's end closed makes a sender that still waits give up, so the
  // thread ends even when the test has failed.
  if (seen.next < total) c.Close();
  sender.join();
  EXPECT_FALSE(send_failed.load());
  EXPECT_TRUE(all_sent.load());
  EXPECT_EQ(seen.next, total);
  EXPECT_EQ(seen.out_of_order, 0u);
  if (c.get() != nullptr) {
    EXPECT_EQ(c->queued_bytes(), 0u);
    EXPECT_FALSE(c->read_paused());
    EXPECT_FALSE(c->IsClosed());
  }
  static_assert(kReceiveLowWater < kReceiveHighWater, "the marks leave a gap");
}

TEST_P(ReceiveBacklogTest, APausedReadResumesOnlyOnceDispatchReachesTheLowMark) {
  // The backlog of each read issue is noted (the transport calls this under
  // the channel's state lock, before the read goes out).
  test_support::FaultyTransport transport;
  std::mutex lock;
  std::vector<uint32_t> backlog_at_issue;
  auto reads_issued = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return backlog_at_issue.size();
  };
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  transport.set_on_read_issue([&] {
    std::lock_guard<std::mutex> hold(lock);
    if (c.get() != nullptr) backlog_at_issue.push_back(c->queued_bytes());
  });
  ASSERT_TRUE(c.Open());
  const uint32_t total = 2 * kReceiveHighWater / MessageRecord::Footprint(kRecordSize);
  std::thread sender([&] { c.peer().Send(NumberedRecords(0, total)); });
  const bool paused = WaitUntil([&] { return c->read_paused(); });
  EXPECT_TRUE(paused);
  const size_t reads_at_pause = reads_issued();

  // Records dispatched one by one: every read issued from now on found the
  // backlog at the low mark or below.
  InOrder seen;
  while (paused && seen.next < total) {
    if (c->Dispatch(CheckNumber, &seen) == DispatchResult::Drained && seen.next < total && c->queued_received() == 0 &&
        WaitForSingleObject(c.event(), kWaitMs) != WAIT_OBJECT_0) {
      break;
    }
  }
  EXPECT_EQ(seen.next, total);
  // The client's end closed makes a sender that still waits give up, so the
  // thread ends even when the test has failed.
  if (seen.next < total) c.Close();
  sender.join();
  if (!paused) return;
  ASSERT_GT(reads_issued(), reads_at_pause);
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_LE(backlog_at_issue[reads_at_pause], kReceiveLowWater);
  }
  // Not under the test's lock: the read path takes it under the channel's
  // state lock (the issue hook), and the close takes that state lock. The
  // last read is issued after its records are queued, so it may come only now.
  c.Close();
}

TEST_P(ReceiveBacklogTest, MessagesAfterACloseInTheSameReadAreNotTakenOut) {
  TestConnection c(GetParam());
  c.FailFirstRecord();
  ASSERT_TRUE(c.OpenClientEnd());
  // Two messages, then a size word that is refused: the first take hands the
  // two over, and only a second take would look at the refused word.
  const auto first = MakeMessage(100, 1), second = MakeMessage(200, 2), refused = MakeSizeWord(2, 300);
  std::vector<uint8_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), refused.begin(), refused.end());
  ASSERT_TRUE(c.peer().Send(all));
  // All of it waits at the client end, so the first read takes it together.
  ASSERT_TRUE(c.WaitClientHasBytes(600));
  ASSERT_TRUE(c.FinishOpen());
  ASSERT_TRUE(c.WaitClosed());
  // The read that closed it has come back all the way: only the owner's
  // reference is left.
  ASSERT_TRUE(WaitUntil([&] { return c->reference_count() == 1; }));

  // The first record closed the connection; the bytes behind it stay unread,
  // and the close keeps its cause rather than one found after it.
  EXPECT_EQ(c.observed()->messages_per_record, (std::vector<uint32_t>{2}));
  EXPECT_EQ(c.observed()->unread_after, (std::vector<uint32_t>{300}));
  EXPECT_EQ(c->close_cause(), CloseCause::OutOfMemory);
  EXPECT_EQ(c->close_status(), halyard::kOutOfMemory);
  EXPECT_EQ(c->queued_received(), 0u);
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
  EXPECT_EQ(got.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, ReceiveBacklogTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

}  // namespace
}  // namespace halyard_test
