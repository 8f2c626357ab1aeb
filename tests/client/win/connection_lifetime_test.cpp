// Teardown of a connection: the object goes when its last reference does, the
// teardown returns only once it has gone, waiting on that rather than on a
// clock, the live-object counts return to 0 and Windows Sockets is stopped;
// and many open / traffic / close cycles leak neither objects nor handles.
#include <gtest/gtest.h>

#include <thread>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "tests/support/faulty_transport.h"
#include "tests/support/sleep_counter.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::ChannelKind;
using halyard::Connection;
using halyard::DispatchResult;
using halyard::FlushResult;
using halyard::ReserveResult;
using test_support::FaultyTransport;
using test_support::RouteSleepThroughCounter;
using test_support::SleepCount;
using test_support::StartCountingSleeps;
using test_support::StopCountingSleeps;

class LifetimeTest : public ::testing::TestWithParam<LoopbackKind> {
 protected:
  void SetUp() override { blocks_before_ = halyard::LiveBlockCount(); }
  // Whatever the scenario did, every block of the client went back.
  void TearDown() override { EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_); }

  SocketsForTest sockets_;
  int32_t blocks_before_ = 0;
};

// One open / traffic / close cycle: a message each way, then the teardown.
void RunCycle(LoopbackKind kind, uint8_t tag) {
  TestConnection c(kind);
  ASSERT_TRUE(c.Open());
  const auto inbound = MakeMessage(64, tag);
  ASSERT_TRUE(c.peer().Send(inbound));
  uint8_t* room = nullptr;
  ASSERT_EQ(c.get()->ReserveMessage(32, &room), ReserveResult::Reserved);
  room[16] = tag;
  ASSERT_EQ(c.get()->Flush(), FlushResult::Handed);
  uint8_t outbound[32];
  ASSERT_TRUE(c.peer().Receive(outbound, sizeof(outbound), kWaitMs));
  EXPECT_EQ(outbound[16], tag);
  ASSERT_TRUE(c.WaitQueued(1));
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  ASSERT_EQ(got.calls, 1);
  EXPECT_EQ(got.records[0], inbound);
  // Each teardown ends soon after its 100 ms pause, however many go well:
  // one that waited out its 5 s bound lost the wake of the Release it
  // waited for, and a total over all cycles would hide it.
  const DWORD start = GetTickCount();
  c.Close();
  EXPECT_LT(GetTickCount() - start, 2000u) << "the teardown waited out its bound";
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
}

TEST_P(LifetimeTest, TeardownFreesTheObjectOnceItsReadHasComeBack) {
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  EXPECT_EQ(halyard::LiveConnectionCount(), 1);
  EXPECT_EQ(halyard::LiveChannelCount(), 1);
  EXPECT_EQ(halyard::SocketLibraryStarted(), GetParam() != LoopbackKind::Pipe);
  EXPECT_TRUE(c->IsOpen());
  // The owner's reference and the pending read's.
  EXPECT_EQ(c->reference_count(), 2);

  const DWORD start = GetTickCount();
  c.Close();
  EXPECT_GE(GetTickCount() - start, 90u);  // the teardown's pause
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
  // The peer sees its client go.
  EXPECT_TRUE(c.peer().SeesClientGone(kWaitMs));
}

TEST_P(LifetimeTest, TeardownWaitsAtMostFiveSecondsForAChannelThatStaysAlive) {
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  Connection* connection = c.get();
  connection->AddRef();  // someone still holds the object after its teardown
  const DWORD start = GetTickCount();
  c.Close();
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 4900u);
  EXPECT_LT(waited, 10000u);
  // The object lives on until its last reference goes, so Windows Sockets
  // stay started under it.
  EXPECT_EQ(halyard::SocketLibraryStarted(), GetParam() != LoopbackKind::Pipe);
  EXPECT_EQ(halyard::LiveConnectionCount(), 1);
  EXPECT_EQ(halyard::LiveChannelCount(), 1);
  EXPECT_EQ(connection->reference_count(), 1);  // the read came back meanwhile
  connection->Release();
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  halyard::StopSocketLibrary();
}

TEST_P(LifetimeTest, TeardownWaitsForItsOwnObjectOnly) {
  // A connection whose held write the system completes only 2 s after the
  // close: its own teardown, on a thread of its own, waits that long.
  FaultyTransport slow_transport;
  slow_transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  slow_transport.set_close_delay_ms(2000);
  TestConnection slow(GetParam(), LoopbackOptions(), slow_transport);
  ASSERT_TRUE(slow.Open());
  ASSERT_TRUE(QueueBytes(slow.get(), MakeMessage(32, 1)));
  ASSERT_TRUE(slow_transport.WaitHeld(kWaitMs));
  TestConnection quick(GetParam());
  ASSERT_TRUE(quick.Open());
  // Its close does not wait for the held write to be sent (its bound is
  // another test's): the write is still outstanding as the transport closes.
  std::thread slow_teardown([&] { slow.Close(0); });
  EXPECT_EQ(WaitForSingleObject(slow_transport.closed_event(), kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));

  // Another connection's teardown does not wait for that object, and leaves
  // Windows Sockets started while it lives.
  quick.Close();
  EXPECT_EQ(slow_transport.delivered(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 1);
  EXPECT_EQ(halyard::SocketLibraryStarted(), GetParam() != LoopbackKind::Pipe);
  slow_teardown.join();
  EXPECT_EQ(slow_transport.delivered(), 1);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
}

TEST_P(LifetimeTest, TeardownWaitsForALateCompletionWithoutPolling) {
  ASSERT_TRUE(RouteSleepThroughCounter());
  // A write that the system completes only 100 ms after the close has ended
  // the transport: it holds the object that long.
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  transport.set_close_delay_ms(100);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 1)));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));
  EXPECT_EQ(c->reference_count(), 3);  // the owner's, the read's, the held write's

  StartCountingSleeps(100);
  c.Close(0);  // closes with the write outstanding, as after the send wait's bound
  const SleepCount sleeps = StopCountingSleeps();
  // Gone when the teardown returned, and only then were sockets stopped.
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
  // The pause, and no sleep of a loop looking at the clock.
  EXPECT_EQ(sleeps.pauses, 1);
  EXPECT_EQ(sleeps.others, 0);
  EXPECT_TRUE(WaitUntil([&] { return transport.delivered() == 1; }));
}

TEST_P(LifetimeTest, TheCloseCancelsOnlyTheReadAndLeavesAPendingWriteToTheTransport) {
  // A write the system still holds when the teardown closes: the channel
  // names only its outstanding read for cancelling (cancelling a send can
  // reset a connection), and the held write ends with the transport's close.
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, 1, FaultyTransport::Fault::Held);
  transport.set_held_succeed_at_close(true);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, 1)));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));
  c.Close(0);  // closes with the write outstanding, as after the send wait's bound
  EXPECT_EQ(transport.closes(), 1);
  EXPECT_EQ(transport.closes_cancelling_the_read(), 1);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_TRUE(WaitUntil([&] { return transport.delivered() == 1; }));
}

// Opens a gate some time after a close has ended a transport.
struct GateOpener {
  HANDLE closed;
  HANDLE gate;
  DWORD delay_ms;
};

DWORD WINAPI OpenGateAfterClose(void* argument) {
  const GateOpener* opener = static_cast<const GateOpener*>(argument);
  WaitForSingleObject(opener->closed, kWaitMs);
  Sleep(opener->delay_ms);
  SetEvent(opener->gate);
  return 0;
}

TEST_P(LifetimeTest, NoNotificationReachesTheCallerAfterTheTeardown) {
  TestConnection other(GetParam());  // this teardown is not the process's last
  ASSERT_TRUE(other.Open());
  FaultyTransport transport;  // tells when the close has ended the transport
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE at_gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  volatile LONG taken = 0;
  c.observed()->gate = gate;
  c.observed()->at_gate = at_gate;
  c.observed()->taken = &taken;

  // A message whose completion has passed the channel's open check, and
  // goes on only once the teardown has closed and let go.
  ASSERT_TRUE(c.peer().Send(MakeMessage(64, 1)));
  ASSERT_EQ(WaitForSingleObject(at_gate, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  GateOpener opener{transport.closed_event(), gate, 50};
  HANDLE thread = CreateThread(nullptr, 0, OpenGateAfterClose, &opener, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  c.Close();
  // The completion ran to its end while the teardown waited, not after it;
  // its record met the queue the close had sealed, so nothing woke the
  // caller, then or later.
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(halyard::LiveChannelCount(), 1);  // the other connection's
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(gate);
  CloseHandle(at_gate);
}

TEST_P(LifetimeTest, MessagesQueuedBeforeTheTeardownWakeNobodyDuringIt) {
  // More than a read's worth waits before the first read (within what a
  // loopback socket buffers), so that the second read finds its bytes too;
  // its record waits at the gate until the teardown has closed the
  // transport.
  constexpr UINT kMessage = WM_APP + 11;
  constexpr uint32_t kMessageSize = 1000;
  constexpr uint32_t kMessages = 100;
  LoopbackOptions options;
  options.pipe_buffer = 512u << 10;
  FaultyTransport transport;  // tells when the close has ended the transport
  TestConnection c(GetParam(), options, transport);
  NotifyWindow window(kMessage);
  RecordGate gate;
  ASSERT_TRUE(OpenWithMessagesWaiting(c, kMessages, kMessageSize, &gate, &window, kMessage));
  ASSERT_EQ(WaitForSingleObject(gate.at_gate, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  SetEvent(gate.gate);
  ASSERT_EQ(WaitForSingleObject(gate.at_gate, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
  // Whatever woke the caller before the teardown is taken away.
  const int before = window.Count();
  ResetEvent(c.event());

  GateOpener opener{transport.closed_event(), gate.gate, 50};
  HANDLE thread = CreateThread(nullptr, 0, OpenGateAfterClose, &opener, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  c.Close();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  // Nothing was announced while the teardown ran, nor after it.
  EXPECT_EQ(window.Count(), before);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_P(LifetimeTest, TwoHundredCyclesLeaveNoObjectAndNoHandle) {
  RunCycle(GetParam(), 0);  // the first cycle may set up what the process keeps
  const long handles_before = ProcessHandleCount();
  ASSERT_GT(handles_before, 0);
  // No SCOPED_TRACE in here: its first use on a thread keeps a handle to the
  // thread open for good.
  for (int i = 1; i <= 200; ++i) {
    RunCycle(GetParam(), static_cast<uint8_t>(i));
    if (HasFailure()) {
      ADD_FAILURE() << "in cycle " << i;
      break;
    }
  }
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_EQ(ProcessHandleCount(), handles_before);
}

INSTANTIATE_TEST_SUITE_P(Transports, LifetimeTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

TEST(TeardownTest, ConnectionThatNeverStartedGoesAtOnceAndStopsSockets) {
  SocketsForTest sockets;
  ASSERT_TRUE(halyard::StartSocketLibrary());
  Connection* connection = Connection::Create(ChannelKind::SocketChannel);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(halyard::LiveConnectionCount(), 1);
  connection->Teardown();
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
}

TEST(TeardownTest, FailedConnectClosesTheHandleItWasGiven) {
  // A handle that cannot be bound to the pool: an event is not a file.
  HANDLE not_a_file = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(not_a_file, nullptr);
  Connection* connection = Connection::Create(ChannelKind::PipeChannel);
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(connection->FinishConnect(not_a_file, 1024, false));
  EXPECT_FALSE(connection->IsOpen());
  DWORD flags;
  EXPECT_FALSE(GetHandleInformation(not_a_file, &flags));  // closed
  connection->Teardown();
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
}

}  // namespace
}  // namespace halyard_test
