// What the teardown does in its pause and at its close, seen from outside:
// a message that arrives during the 100 ms pause before the close wakes
// nobody (the caller is in its close and must find nothing pending once it
// returns), and a socket's close shuts down only its sending side (on
// Windows, shutting down the receiving side while bytes of the peer arrive
// or wait unread resets the connection, and the reset drops what the peer
// has not yet read of the client's last writes).
#include <winsock2.h>

#include <gtest/gtest.h>

#include <vector>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "tests/support/import_route.h"
#include "tests/support/sleep_counter.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::FlushResult;
using halyard::ReserveResult;

constexpr DWORD kPauseMs = 100;
constexpr UINT kNotifyMessage = WM_APP + 21;

class TeardownCloseTest : public ::testing::TestWithParam<LoopbackKind> {
 protected:
  void SetUp() override { blocks_before_ = halyard::LiveBlockCount(); }
  void TearDown() override {
    test_support::SetPauseObserver(nullptr, nullptr);
    EXPECT_EQ(halyard::LiveConnectionCount(), 0);
    EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_);
  }

  SocketsForTest sockets_;
  int32_t blocks_before_ = 0;
};

// Inside the teardown's pause: the peer sends a message, and the client
// takes it in (it is queued) before the pause goes on.
struct MessageInThePause {
  TestConnection* c;
  bool sent = false;
  bool queued = false;
};

void SendInThePause(void* context) {
  MessageInThePause* in = static_cast<MessageInThePause*>(context);
  in->sent = in->c->peer().Send(MakeMessage(48, 7));
  in->queued = in->sent && WaitUntil([&] { return in->c->get()->queued_received() == 1; });
}

TEST_P(TeardownCloseTest, AMessageArrivingDuringTheCloseWakesNobody) {
  ASSERT_TRUE(test_support::RouteSleepThroughCounter());
  NotifyWindow window(kNotifyMessage);
  ASSERT_NE(window.hwnd(), nullptr);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), kNotifyMessage));
  // The caller is awake for messages before its close.
  ASSERT_TRUE(c.peer().Send(MakeMessage(40, 1)));
  ASSERT_EQ(window.WaitForCount(1, kWaitMs), 1);
  Dispatched got;
  c.Dispatch(&got);
  ASSERT_EQ(got.calls, 1);
  ResetEvent(c.event());

  MessageInThePause in{&c};
  test_support::SetPauseObserver(SendInThePause, &in);
  test_support::StartCountingSleeps(kPauseMs);
  c.Close();
  const test_support::SleepCount sleeps = test_support::StopCountingSleeps();
  test_support::SetPauseObserver(nullptr, nullptr);
  ASSERT_EQ(sleeps.pauses, 1);
  ASSERT_TRUE(in.sent);
  ASSERT_TRUE(in.queued) << "the message did not arrive within the pause";
  // Taken in while the channel was still open, and announced to nobody.
  EXPECT_EQ(window.Count(), 1);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Every shutdown the program asks of Windows Sockets, by its `how`.
std::vector<int> g_shutdowns;
using ShutdownFunction = int(WSAAPI*)(SOCKET, int);
ShutdownFunction g_system_shutdown = nullptr;

int WSAAPI RecordingShutdown(SOCKET s, int how) {
  g_shutdowns.push_back(how);
  return g_system_shutdown(s, how);
}

TEST_P(TeardownCloseTest, ASocketsCloseShutsDownOnlyItsSendingSideWhileThePeerStillSends) {
  if (GetParam() == LoopbackKind::Pipe) GTEST_SKIP() << "a pipe has no sides to shut down";
  if (g_system_shutdown == nullptr) {
    g_system_shutdown = reinterpret_cast<ShutdownFunction>(
        test_support::RouteImport("WS2_32.dll", "shutdown", reinterpret_cast<void*>(&RecordingShutdown)));
  }
  ASSERT_NE(g_system_shutdown, nullptr) << "the program does not import shutdown";
  g_shutdowns.clear();

  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  // The client's last message is flushed just before its close; the peer
  // keeps sending and reads only once the close has begun.
  uint8_t* room = nullptr;
  ASSERT_EQ(c->ReserveMessage(64, &room), ReserveResult::Reserved);
  room[0] = 64;
  room[16] = 0x5A;
  ASSERT_EQ(c->Flush(), FlushResult::Handed);
  for (uint8_t i = 0; i < 8; ++i) ASSERT_TRUE(c.peer().Send(MakeMessage(1000, i)));
  c.Close();
  EXPECT_EQ(g_shutdowns, std::vector<int>{SD_SEND});
  // The peer still gets the client's last message whole.
  uint8_t last[64];
  ASSERT_TRUE(c.peer().Receive(last, sizeof last, kWaitMs));
  EXPECT_EQ(last[0], 64);
  EXPECT_EQ(last[16], 0x5A);
  EXPECT_TRUE(c.peer().SeesClientGone(kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Transports, TeardownCloseTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

}  // namespace
}  // namespace halyard_test
