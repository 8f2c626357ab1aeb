// A write that the system refuses at submit closes the channel inside the
// very operation that flushed it: that operation reports the close status,
// and so does every later one.
#include <string>

#include "api_fixture.h"
#include "tests/support/faulty_transport.h"

namespace api_test {
namespace {

using test_support::FaultyTransport;

constexpr HRESULT kNoResources = static_cast<HRESULT>(0xC000009Au);  // STATUS_INSUFFICIENT_RESOURCES

struct FailedWriteCase {
  const char* name;
  int write;  // which write fails at submit: 1 is the Open message's
};

class FailedWriteAtSubmitTest : public ApiTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWriteAtSubmitTest, TheOperationThatFlushedItReportsTheClose) {
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Write, GetParam().write, FaultyTransport::Fault::AtSubmit, kNoResources);
  OpenTransportForTest through(&transport);
  const std::string pipe = UniqueName("bw-api-failed-write");
  LoopbackServer server(LoopbackKind::Pipe, MessagePipe(pipe));
  ASSERT_TRUE(server.Listen());
  WriteConfig(PipeConfig(pipe));

  ConnectionHandle handle = nullptr;
  const HRESULT opened = Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0);
  if (GetParam().write == 1) {
    // The Open message never left: no connection is handed out.
    EXPECT_EQ(opened, kNoResources);
    EXPECT_EQ(handle, nullptr);
    return;
  }
  ASSERT_EQ(opened, kOk);
  ASSERT_NE(handle, nullptr);
  // The Open message's write is done, so the next write is issued by the
  // operation that flushes it, not by that write's completion.
  Bytes open_message;
  EXPECT_EQ(server.ReadWrite(&open_message, 5000), ReadResult::Data);
  EXPECT_TRUE(WaitUntil([&] { return !ConnectionOf(handle)->sending(); }));
  EXPECT_EQ(Halyard_MapClientEventToSimEvent(handle, 1, "COM_RADIO_SET"), kNoResources);
  EXPECT_EQ(Halyard_TransmitClientEvent(handle, 0, 1, 0x1830, 1, 0x10), kNoResources);
  EXPECT_EQ(Halyard_Close(handle), kOk);
  EXPECT_EQ(transport.issued(FaultyTransport::Direction::Write), 2);
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWriteAtSubmitTest,
                         ::testing::Values(FailedWriteCase{"OpenMessage", 1}, FailedWriteCase{"MapEvent", 2}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& param) { return param.param.name; });

}  // namespace
}  // namespace api_test
