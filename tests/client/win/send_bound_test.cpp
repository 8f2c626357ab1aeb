// The send side's bound, in time as well as in bytes: a flush at the high
// mark waits at most 2 s for a peer that reads nothing; a wait for room ends
// only once the writes have brought the backlog under the low mark (not at
// the first record under the high mark, so each resumed stretch of writing
// is long, whatever else wakes the client's waits), and then at once, woken
// by the write that crossed it rather than by its bound.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/core/allocation.h"
#include "client/core/message_record.h"
#include "client/win/client_state.h"
#include "tests/support/faulty_transport.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::FlushResult;
using halyard::kSendHighWater;
using halyard::kSendLowWater;
using halyard::ReserveResult;
using test_support::FaultyTransport;

constexpr uint32_t kRecordSize = 40000;

class SendBoundTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_before_ = halyard::LiveBlockCount(); }
  void TearDown() override { EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_); }

  SocketsForTest sockets_;
  int32_t blocks_before_ = 0;
};

// Records queued straight on the channel (no wait) until the backlog is at
// the high mark; how many.
uint32_t QueueToTheHighMark(TestConnection& c) {
  uint32_t queued = 0;
  while (c->send_backlog() < kSendHighWater && queued < 100) {
    if (!QueueBytes(c.get(), MakeMessage(kRecordSize, static_cast<uint8_t>(queued)))) return 0;
    ++queued;
  }
  return queued;
}

TEST_F(SendBoundTest, AFlushAtTheHighMarkWaitsTwoSecondsForAPeerThatReadsNothing) {
  // The first write never completes while the connection lives: nothing
  // the peer does could bring the backlog down.
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  TestConnection c(LoopbackKind::Pipe, LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  ASSERT_GT(QueueToTheHighMark(c), 0u);
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));

  uint8_t* room = nullptr;
  ASSERT_EQ(c->ReserveMessage(64, &room), ReserveResult::Reserved);
  const DWORD start = GetTickCount();
  // Queued all the same once the bound is out: the caller is not held for good.
  EXPECT_EQ(c->Flush(), FlushResult::Handed);
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 1900u);
  // The bound is 2 s: a loaded machine adds to it, not ten times as much.
  EXPECT_LT(waited, 6000u);
  c.Close();
}

TEST_F(SendBoundTest, AWaitForRoomEndsOnlyUnderTheLowMarkAndThenAtOnce) {
  // A pipe of a small buffer: each write stays outstanding until the peer
  // has read it, so the backlog falls by one record per record read.
  LoopbackOptions small_buffer;
  small_buffer.pipe_buffer = 4096;
  TestConnection c(LoopbackKind::Pipe, small_buffer);
  ASSERT_TRUE(c.Open());
  const uint32_t footprint = halyard::MessageRecord::Footprint(kRecordSize);
  const uint32_t records = QueueToTheHighMark(c);
  ASSERT_GT(records, 0u);
  ASSERT_EQ(c->send_backlog(), records * footprint);
  // Enough records between the marks for the hysteresis to show.
  ASSERT_GE(records * footprint - kSendLowWater, 2 * footprint);

  // Far beyond the wake the test expects, so that a wait that ends at its
  // bound cannot pass for one that was woken.
  constexpr DWORD kWaitBoundMs = 20000;
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> backlog_at_end{0};
  std::thread waiter([&] {
    SetEvent(started);
    c->WaitForSendRoom(kWaitBoundMs);
    backlog_at_end = c->send_backlog();
    SetEvent(done);
  });
  // The waiter is in its wait before the peer reads the first record (the
  // backlog cannot change meanwhile: nothing is read).
  ASSERT_EQ(WaitForSingleObject(started, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(done, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "no wait at the high mark";

  std::vector<uint8_t> got(kRecordSize);
  bool woken = false;
  for (uint32_t read = 1; read <= records && !woken; ++read) {
    ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs)) << "record " << read;
    const uint32_t left = (records - read) * footprint;
    ASSERT_TRUE(WaitUntil([&] { return c->send_backlog() == left; })) << c->send_backlog() << " after " << read;
    if (left >= kSendLowWater) {
      // Under the high mark perhaps, but not under the low one: the wait
      // goes on, also through a wake meant for another of the client's
      // waits (they share one condition: another connection's teardown),
      // which makes it look again.
      halyard::WakeWaiters();
      EXPECT_EQ(WaitForSingleObject(done, 300), static_cast<DWORD>(WAIT_TIMEOUT))
          << "the wait ended with " << left << " bytes still queued";
      continue;
    }
    // The write that crossed the low mark woke it.
    EXPECT_EQ(WaitForSingleObject(done, 3000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "not woken at the low mark (" << left << " bytes queued)";
    woken = true;
  }
  EXPECT_TRUE(woken);
  // Let the peer read the rest, so that nothing stays outstanding.
  WaitForSingleObject(done, kWaitBoundMs + 5000);
  waiter.join();
  CloseHandle(started);
  CloseHandle(done);
  EXPECT_LT(backlog_at_end.load(), kSendLowWater);
  c.Close();
}

}  // namespace
}  // namespace halyard_test
