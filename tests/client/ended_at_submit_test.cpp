// Operations that end in their issuing call: a pipe read as bytes is bound to
// skip the pool when an operation finishes with success there, and the
// channel then completes such operations itself, on pool threads and one
// after the other, never one inside another.
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "client/win/client_state.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::ChannelKind;

struct BindCase {
  const char* name;
  LoopbackKind kind;
  bool message_read_mode;  // the client end switched to message reads first
  bool skips;
};

class BindTest : public ::testing::TestWithParam<BindCase> {
 protected:
  SocketsForTest sockets_;
};

std::string BindCaseName(const ::testing::TestParamInfo<BindCase>& param) { return param.param.name; }

TEST_P(BindTest, OnlyAPipeReadAsBytesSkipsThePoolOnSuccess) {
  const BindCase& k = GetParam();
  LoopbackOptions options;
  if (k.kind == LoopbackKind::Pipe) options.pipe_mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE;
  TestConnection c(k.kind, options);
  ASSERT_TRUE(c.OpenClientEnd());
  if (k.message_read_mode) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    ASSERT_TRUE(SetNamedPipeHandleState(c.client_handle(), &mode, nullptr, nullptr));
  }
  bool skips = !k.skips;
  EXPECT_TRUE(halyard::SystemTransport().Bind(ChannelKindOf(k.kind), c.client_handle(), &skips));
  EXPECT_EQ(skips, k.skips);
  c.Close();
  // The client end's socket start, which no connection stops here.
  if (k.kind != LoopbackKind::Pipe) halyard::StopSocketLibrary();
}

INSTANTIATE_TEST_SUITE_P(Handles, BindTest,
                         ::testing::Values(BindCase{"PipeBytes", LoopbackKind::Pipe, false, true},
                                           BindCase{"PipeMessages", LoopbackKind::Pipe, true, false},
                                           BindCase{"Tcp4", LoopbackKind::Tcp4, false, false},
                                           BindCase{"Tcp6", LoopbackKind::Tcp6, false, false}),
                         BindCaseName);

// Both events of a record gate (ObservedConnection), auto-reset: `at_gate`
// is set when a record waits, and setting `gate` lets one in.
struct RecordGate {
  HANDLE gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE at_gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ~RecordGate() {
    CloseHandle(gate);
    CloseHandle(at_gate);
  }
  // Lets every record in from now on, so that none is left waiting.
  void OpenForGood(TestConnection& c) {
    c.observed()->gate = nullptr;
    SetEvent(gate);
  }
};

// Leaves `count` messages of `size` bytes, tagged 0, 1, 2 ..., waiting at the
// client end before the first read, then connects, with the notify window
// where given; with a gate, every record waits at it, the first one included.
::testing::AssertionResult OpenWithMessagesWaiting(TestConnection& c, uint32_t count, uint32_t size,
                                                   RecordGate* gate = nullptr, NotifyWindow* window = nullptr,
                                                   UINT message = 0) {
  if (!c.OpenClientEnd()) return ::testing::AssertionFailure() << "no client end";
  if (!c.peer().Send(MakeMessages(count, size))) return ::testing::AssertionFailure() << "not sent";
  if (!c.WaitClientHasBytes(count * size)) return ::testing::AssertionFailure() << "not waiting";
  if (gate != nullptr) c.GateRecords(gate->gate, gate->at_gate);
  if (!c.FinishOpen(1024, true, window != nullptr ? window->hwnd() : nullptr, message)) {
    return ::testing::AssertionFailure() << "not connected";
  }
  return ::testing::AssertionSuccess();
}

// Dispatches what is queued: `count` messages of `size` bytes, in tag order.
void ExpectDispatchedInOrder(TestConnection& c, uint32_t count, uint32_t size) {
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), halyard::DispatchResult::Drained);
  ASSERT_EQ(got.records.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(got.records[i], MakeMessage(size, static_cast<uint8_t>(i))) << i;
  }
}

// Only a pipe skips the pool, so only a pipe is tried.
using EndedAtSubmitTest = TornDownAfterEachTest;

TEST_P(EndedAtSubmitTest, ReadsFindingTheirBytesCompleteOnPoolThreadsOneAfterAnother) {
  // Four reads' worth waits in the pipe before the first read is issued, so
  // every read finds its bytes and finishes in the call: the first one on
  // this thread, the others on the pool thread that completes the one before.
  constexpr uint32_t kMessageSize = 1000;
  constexpr uint32_t kMessages = 4 * halyard::kChannelReceiveCapacity / kMessageSize;
  LoopbackOptions options;
  options.pipe_buffer = 512u << 10;
  TestConnection c(GetParam(), options);
  ASSERT_TRUE(OpenWithMessagesWaiting(c, kMessages, kMessageSize));
  ASSERT_TRUE(c.WaitQueued(kMessages));

  const ObservedConnection& seen = *c.observed();
  ASSERT_GE(seen.threads.size(), 4u);
  // The caller's thread only issued: every completion ran on the pool.
  for (DWORD thread : seen.threads) EXPECT_NE(thread, GetCurrentThreadId());
  // On each thread every record came at the same depth: each read that
  // finished in the call was completed after the one before, not inside it.
  std::map<DWORD, uintptr_t> depth;
  for (size_t i = 0; i < seen.threads.size(); ++i) {
    const auto at = depth.emplace(seen.threads[i], seen.stack_marks[i]).first;
    EXPECT_EQ(at->second, seen.stack_marks[i]) << "record " << i;
  }
  ExpectDispatchedInOrder(c, kMessages, kMessageSize);
  // Only the owner's reference and the pending read's are left.
  EXPECT_TRUE(WaitUntil([&] { return c->reference_count() == 2; }));
}

// What the caller had seen when it was first woken.
struct FirstWake {
  uint32_t records = 0;         // records queued before the wake
  uint32_t window_messages = 0; // window messages posted before the wake
  uint32_t queued_messages = 0;
  uint32_t queued_bytes = 0;
};

// Lets records in one at a time through the connection's gate until the
// notify event is set. False when neither comes in time.
bool RunToFirstWake(TestConnection& c, NotifyWindow& window, RecordGate& gate, FirstWake* seen) {
  for (;;) {
    HANDLE either[2] = {c.event(), gate.at_gate};
    const DWORD woken = WaitForMultipleObjects(2, either, FALSE, kWaitMs);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    seen->window_messages += static_cast<uint32_t>(window.Count());
    ++seen->records;
    SetEvent(gate.gate);
  }
  seen->queued_messages = c->queued_received();
  seen->queued_bytes = c->queued_bytes();
  return true;
}

TEST_P(EndedAtSubmitTest, ReadsFindingTheirBytesWakeTheCallerOnceTheirRunEnds) {
  // Four reads' worth waits before the first read: the reads after the first
  // find their bytes, so the caller is woken once, with all of them queued.
  constexpr uint32_t kMessageSize = 1000;
  constexpr uint32_t kMessages = 4 * halyard::kChannelReceiveCapacity / kMessageSize;
  constexpr UINT kNotifyMessage = WM_APP + 9;
  LoopbackOptions options;
  options.pipe_buffer = 512u << 10;
  RecordGate gate;
  TestConnection c(GetParam(), options);
  NotifyWindow window(kNotifyMessage);
  ASSERT_TRUE(OpenWithMessagesWaiting(c, kMessages, kMessageSize, &gate, &window, kNotifyMessage));

  FirstWake seen;
  ASSERT_TRUE(RunToFirstWake(c, window, gate, &seen));
  EXPECT_GE(seen.records, 4u);
  EXPECT_EQ(seen.window_messages, 0u);
  EXPECT_EQ(seen.queued_messages, kMessages);
  // Still one window message per message.
  EXPECT_EQ(window.WaitForCount(static_cast<int>(kMessages), kWaitMs), static_cast<int>(kMessages));
  gate.OpenForGood(c);
  c.Close();
}

TEST_P(EndedAtSubmitTest, ALongRunOfReadsFindingTheirBytesWakesTheCallerAtTheBatchLimit) {
  // Half as much again as the limit waits: the caller is woken once the limit
  // is queued, not only at the end of the run.
  constexpr uint32_t kMessageSize = 1000;
  constexpr uint32_t kMessages = halyard::kWakeBatchLimit * 3 / 2 / kMessageSize;
  LoopbackOptions options;
  options.pipe_buffer = 2u << 20;
  RecordGate gate;
  TestConnection c(GetParam(), options);
  NotifyWindow window(WM_APP + 10);
  ASSERT_TRUE(OpenWithMessagesWaiting(c, kMessages, kMessageSize, &gate, &window, WM_APP + 10));

  FirstWake seen;
  ASSERT_TRUE(RunToFirstWake(c, window, gate, &seen));
  EXPECT_GE(seen.queued_bytes, halyard::kWakeBatchLimit);
  EXPECT_LT(seen.queued_bytes,
            halyard::kWakeBatchLimit + halyard::MessageRecord::Footprint(halyard::kSpareBlockLength));
  EXPECT_LT(seen.queued_messages, kMessages);
  EXPECT_EQ(seen.window_messages, 0u);
  // With the gate open for good the rest follows, and every message is
  // there, in order.
  gate.OpenForGood(c);
  ASSERT_TRUE(c.WaitQueued(kMessages));
  ExpectDispatchedInOrder(c, kMessages, kMessageSize);
  c.Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, EndedAtSubmitTest, ::testing::Values(LoopbackKind::Pipe), TransportName);

}  // namespace
}  // namespace halyard_test
