// Reads and writes that fail, at submit or at completion, over real pipes and
// loopback TCP with a transport that fails the chosen operation: each one
// completes exactly once through the completion routine, closes the channel
// with its own status and wakes the caller once; nothing is issued after it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "tests/support/faulty_transport.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::CloseCause;
using halyard::Status;
using test_support::FaultyTransport;
using Fault = FaultyTransport::Fault;
using Direction = FaultyTransport::Direction;

constexpr UINT kNotifyMessage = WM_APP + 7;
constexpr Status kNoResources = static_cast<Status>(0xC000009Au);  // STATUS_INSUFFICIENT_RESOURCES
constexpr Status kAccessDenied = static_cast<Status>(0x80070005u);

struct FailureCase {
  const char* name;
  Direction direction;
  int n;  // which read or write, from 1
  Fault fault;
  Status status;
  CloseCause cause;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

std::string CaseName(const ::testing::TestParamInfo<std::tuple<LoopbackKind, FailureCase>>& param) {
  return std::string(test_support::LoopbackKindName(std::get<0>(param.param))) + "_" + std::get<1>(param.param).name;
}

class FailedOperationTest : public ::testing::TestWithParam<std::tuple<LoopbackKind, FailureCase>> {
 protected:
  void SetUp() override { blocks_before_ = halyard::LiveBlockCount(); }
  void TearDown() override {
    EXPECT_EQ(halyard::LiveConnectionCount(), 0);
    EXPECT_EQ(halyard::LiveChannelCount(), 0);
    EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_);
  }

  int32_t blocks_before_ = 0;

  LoopbackKind kind() const { return std::get<0>(GetParam()); }
  const FailureCase& failure() const { return std::get<1>(GetParam()); }

  SocketsForTest sockets_;
};

// The channel is closed with the failure's cause and exact status, the
// caller was woken `wakes` times in all (not looked at when negative), the
// operation's completion gave its reference back (only the owner's is left
// once the cancelled read is back) and nothing more was issued in the failing
// direction.
void ExpectClosedByTheFailure(TestConnection& c, FaultyTransport& transport, NotifyWindow& window,
                              const FailureCase& failure, int wakes) {
  ASSERT_TRUE(c.WaitClosed());
  EXPECT_EQ(c->close_cause(), failure.cause);
  EXPECT_EQ(c->close_status(), failure.status);
  EXPECT_TRUE(WaitUntil([&] { return c->reference_count() == 1; })) << c->reference_count();
  EXPECT_EQ(transport.issued(failure.direction), failure.n);
  EXPECT_EQ(transport.delivered(), failure.fault == Fault::AtCompletion ? 1 : 0);
  if (wakes < 0) return;
  EXPECT_EQ(window.WaitForCount(wakes, kWaitMs), wakes);
  EXPECT_EQ(window.Count(), wakes);
}

using FailedWriteTest = FailedOperationTest;

TEST_P(FailedWriteTest, ClosesTheChannelAndWritesNothingAfterIt) {
  const FailureCase& fail = failure();
  FaultyTransport transport;
  transport.Plan(fail.direction, fail.n, fail.fault, fail.status);
  NotifyWindow window(kNotifyMessage);
  TestConnection c(kind(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), kNotifyMessage));

  // Three records back to back: later ones queue behind a write in flight,
  // or are refused once the failure has closed the channel. A first write
  // refused at submit fails the very call that queued it.
  const std::vector<uint8_t> records[] = {MakeMessage(32, 1), MakeMessage(32, 2), MakeMessage(32, 3)};
  EXPECT_EQ(QueueBytes(c.get(), records[0]), fail.n != 1 || fail.fault != Fault::AtSubmit);
  QueueBytes(c.get(), records[1]);
  QueueBytes(c.get(), records[2]);

  ExpectClosedByTheFailure(c, transport, window, fail, 1);
  // The records before the failing write arrived whole; then the client went.
  for (int i = 0; i < fail.n - 1; ++i) {
    std::vector<uint8_t> got(records[i].size());
    ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs)) << "record " << i + 1;
    EXPECT_EQ(got, records[i]);
  }
  EXPECT_TRUE(c.peer().SeesClientGone(kWaitMs));
  EXPECT_FALSE(QueueBytes(c.get(), records[0]));
  c.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWriteTest,
    ::testing::Combine(::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6),
                       ::testing::Values(FailureCase{"FirstAtSubmit", Direction::Write, 1, Fault::AtSubmit,
                                                     kNoResources, CloseCause::TransportFailed},
                                         FailureCase{"SecondAtSubmit", Direction::Write, 2, Fault::AtSubmit,
                                                     halyard::kStatusPipeBroken, CloseCause::ConnectionBroken},
                                         FailureCase{"ThirdAtSubmit", Direction::Write, 3, Fault::AtSubmit,
                                                     kAccessDenied, CloseCause::TransportFailed},
                                         FailureCase{"SecondAtCompletion", Direction::Write, 2, Fault::AtCompletion,
                                                     halyard::kStatusConnectionReset, CloseCause::ConnectionBroken})),
    CaseName);

using FailedReadTest = FailedOperationTest;

TEST_P(FailedReadTest, ClosesTheChannelAfterTheMessagesBeforeIt) {
  const FailureCase& fail = failure();
  FaultyTransport transport;
  transport.Plan(fail.direction, fail.n, fail.fault, fail.status);
  NotifyWindow window(kNotifyMessage);
  TestConnection c(kind(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.OpenClientEnd());
  // One message per read that succeeds, waiting before the first read.
  const auto message = MakeMessage(40, 9);
  if (fail.n > 1) {
    ASSERT_TRUE(c.peer().Send(message));
    ASSERT_TRUE(c.WaitClientHasBytes(static_cast<uint32_t>(message.size())));
  }
  // A first read that fails at once fails the connect itself: that
  // connection was never the caller's, so its wakes are not counted.
  const bool connects = fail.n > 1 || fail.fault != Fault::AtSubmit;
  EXPECT_EQ(c.FinishOpen(1024, true, window.hwnd(), kNotifyMessage), connects);

  ExpectClosedByTheFailure(c, transport, window, fail, connects ? fail.n : -1);  // each message, the close
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), halyard::DispatchResult::ChannelClosed);
  EXPECT_EQ(got.records, std::vector<std::vector<uint8_t>>(fail.n - 1, message));
  c.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedReadTest,
    ::testing::Combine(::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6),
                       ::testing::Values(FailureCase{"FirstAtSubmit", Direction::Read, 1, Fault::AtSubmit, kNoResources,
                                                     CloseCause::TransportFailed},
                                         FailureCase{"SecondAtSubmit", Direction::Read, 2, Fault::AtSubmit,
                                                     kAccessDenied, CloseCause::TransportFailed},
                                         FailureCase{"SecondAtCompletion", Direction::Read, 2, Fault::AtCompletion,
                                                     halyard::kStatusCancelled, CloseCause::Cancelled})),
    CaseName);

// The connect is decided by its first read's own issue: a read that cannot be
// issued fails it and wakes nobody, since that connection never reached the
// caller; a read that was issued makes it, whatever that read then brings.
using FirstReadTest = TornDownAfterEachTest;

TEST_P(FirstReadTest, ThatCannotBeIssuedFailsTheConnectAndWakesNobody) {
  FaultyTransport transport;
  transport.Plan(Direction::Read, 1, Fault::AtSubmit, kNoResources);
  NotifyWindow window(kNotifyMessage);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.OpenClientEnd());
  EXPECT_FALSE(c.FinishOpen(1024, true, window.hwnd(), kNotifyMessage));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(c->close_status(), kNoResources);
  c.Close();
  EXPECT_EQ(window.Count(), 0);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_P(FirstReadTest, ThatWasIssuedMakesTheConnectThoughItClosesTheChannelAtOnce) {
  // A refused size word waits, so the first read closes the channel as soon
  // as it completes on a pool thread; the issuing call returns to the connect
  // only a second later, after that.
  FaultyTransport transport;
  transport.Plan(Direction::Read, 1, Fault::SlowReturn, halyard::kOk, 1000);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.OpenClientEnd());
  ASSERT_TRUE(c.peer().Send(MakeSizeWord(2, 4)));
  ASSERT_TRUE(c.WaitClientHasBytes(4));
  EXPECT_TRUE(c.FinishOpen());
  ASSERT_TRUE(c.WaitClosed());
  EXPECT_EQ(c->close_cause(), CloseCause::MessageTooShort);
  c.Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, FirstReadTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

}  // namespace
}  // namespace halyard_test
