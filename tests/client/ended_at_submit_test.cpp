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
  ASSERT_TRUE(c.OpenClientEnd());
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < kMessages; ++i) {
    const std::vector<uint8_t> message = MakeMessage(kMessageSize, static_cast<uint8_t>(i));
    all.insert(all.end(), message.begin(), message.end());
  }
  ASSERT_TRUE(c.peer().Send(all));
  ASSERT_TRUE(c.WaitClientHasBytes(static_cast<uint32_t>(all.size())));
  ASSERT_TRUE(c.FinishOpen());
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
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), halyard::DispatchResult::Drained);
  ASSERT_EQ(got.records.size(), kMessages);
  for (uint32_t i = 0; i < kMessages; ++i) {
    EXPECT_EQ(got.records[i], MakeMessage(kMessageSize, static_cast<uint8_t>(i))) << i;
  }
  // Only the owner's reference and the pending read's are left.
  EXPECT_TRUE(WaitUntil([&] { return c->reference_count() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Transports, EndedAtSubmitTest, ::testing::Values(LoopbackKind::Pipe), TransportName);

}  // namespace
}  // namespace halyard_test
