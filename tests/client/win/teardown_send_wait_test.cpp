// The teardown's wait for the send side: after its pause it closes only once
// every record queued or in flight has reached the transport, or the channel
// has closed, or the bound has passed. Writes the system has not finished
// are held by the transport until the test lets them go, so the order is
// fixed: nothing here depends on how fast the peer reads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client/win/client_state.h"
#include "tests/support/faulty_transport.h"
#include "tests/support/sleep_counter.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using test_support::FaultyTransport;
using test_support::RouteSleepThroughCounter;
using test_support::SleepCount;
using test_support::StartCountingSleeps;
using test_support::StopCountingSleeps;

// Longer than the teardown's 100 ms pause by far: a close that did not wait
// for the send side has ended the transport by then.
constexpr DWORD kPastThePauseMs = 600;

class CloseSendWaitTest : public TornDownAfterEachTest {};

// Runs the teardown on a thread of its own, timing it and counting its sleeps.
class TeardownThread {
 public:
  explicit TeardownThread(TestConnection& c)
      : thread_([this, &c] {
          StartCountingSleeps(100);
          const DWORD start = GetTickCount();
          c.Close();
          ended_at_ = GetTickCount();
          took_ms_ = ended_at_ - start;
          sleeps_ = StopCountingSleeps();
        }) {}
  ~TeardownThread() {
    if (thread_.joinable()) thread_.join();
  }
  void Join() { thread_.join(); }
  DWORD took_ms() const { return took_ms_; }
  DWORD ended_at() const { return ended_at_; }
  const SleepCount& sleeps() const { return sleeps_; }

 private:
  DWORD took_ms_ = 0;
  DWORD ended_at_ = 0;
  SleepCount sleeps_;
  std::thread thread_;
};

std::vector<uint8_t> Concatenated(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<uint8_t> all;
  for (const auto& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

TEST_P(CloseSendWaitTest, RecordsHeldAndQueuedAtTheCloseAllArriveBeforeItCloses) {
  ASSERT_TRUE(RouteSleepThroughCounter());
  // The first write stays with the system until released; two more records
  // wait behind it in the send queue. Each was reported sent.
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  const std::vector<std::vector<uint8_t>> sent = {MakeMessage(48, 1), MakeMessage(300, 2), MakeMessage(32, 3)};
  for (const auto& m : sent) ASSERT_TRUE(QueueBytes(c.get(), m));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));
  EXPECT_EQ(c->queued_sends(), 2u);

  TeardownThread teardown(c);
  // Well past the pause, the transport is still open.
  EXPECT_EQ(WaitForSingleObject(transport.closed_event(), kPastThePauseMs), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the close ended the transport with writes outstanding";
  const DWORD released_at = GetTickCount();
  ASSERT_TRUE(transport.ReleaseHeld());

  // Every byte arrives, in order, and the close follows at once.
  const std::vector<uint8_t> expected = Concatenated(sent);
  std::vector<uint8_t> got(expected.size());
  ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs));
  EXPECT_EQ(got, expected);
  teardown.Join();
  EXPECT_LT(teardown.ended_at() - released_at, 2000u);
  EXPECT_EQ(transport.closes(), 1);
  EXPECT_EQ(transport.issued(FaultyTransport::Direction::Write), 3);
  // Woken by the writes' completions, not by a loop looking at the clock.
  EXPECT_EQ(teardown.sleeps().pauses, 1);
  EXPECT_EQ(teardown.sleeps().others, 0);
  EXPECT_TRUE(c.peer().SeesClientGone(kWaitMs));
}

TEST_P(CloseSendWaitTest, APeerThatNeverTakesTheWriteHoldsTheCloseForTheBoundOnly) {
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 1)));
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 2)));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));

  const DWORD start = GetTickCount();
  c.Close();
  const DWORD took = GetTickCount() - start;
  // A slow simulator gets the 100 ms pause and 5 s to take what was reported
  // sent; a simulator that stopped reading holds the close 8 s at most (the
  // rest is room for a loaded machine).
  EXPECT_GE(took, 100u + 5000u - 50u);
  EXPECT_LT(took, 8000u);
  // The held write ended with the transport's close; what waited behind it
  // was never issued.
  EXPECT_EQ(transport.closes(), 1);
  EXPECT_EQ(transport.issued(FaultyTransport::Direction::Write), 1);
  EXPECT_TRUE(WaitUntil([&] { return transport.delivered() == 1; }));
}

TEST_P(CloseSendWaitTest, AChannelThatFailsDuringTheWaitEndsIt) {
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 1)));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));

  TeardownThread teardown(c);
  EXPECT_EQ(WaitForSingleObject(transport.closed_event(), kPastThePauseMs), static_cast<DWORD>(WAIT_TIMEOUT));
  // The peer goes: the outstanding read fails and closes the channel, which
  // wakes the close's wait long before its bound.
  const DWORD gone_at = GetTickCount();
  c.peer().CloseServer();
  teardown.Join();
  EXPECT_LT(teardown.ended_at() - gone_at, 2500u);
  EXPECT_EQ(teardown.sleeps().others, 0);
  EXPECT_TRUE(WaitUntil([&] { return transport.delivered() == 1; }));
}

TEST_P(CloseSendWaitTest, WithNothingLeftToSendTheCloseTakesItsPauseOnly) {
  ASSERT_TRUE(RouteSleepThroughCounter());
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  // A command's write, finished long before the close.
  const auto message = MakeMessage(64, 7);
  ASSERT_TRUE(QueueBytes(c.get(), message));
  std::vector<uint8_t> got(message.size());
  ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs));
  ASSERT_TRUE(c.WaitNotSending());

  StartCountingSleeps(100);
  const DWORD start = GetTickCount();
  c.Close();
  const DWORD took = GetTickCount() - start;
  const SleepCount sleeps = StopCountingSleeps();
  EXPECT_GE(took, 90u);
  // A small margin over the pause for a loaded machine: nothing waits here.
  EXPECT_LT(took, 100u + 900u);
  EXPECT_EQ(sleeps.pauses, 1);
  EXPECT_EQ(sleeps.others, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, CloseSendWaitTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

}  // namespace
}  // namespace halyard_test
