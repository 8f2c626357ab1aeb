// Halyard_Close after commands the simulator has not taken yet: every one of
// them was answered as sent, so the close waits for them to reach the
// transport before it closes. The first command's write is held by the
// transport, as a simulator busy elsewhere leaves a pipe write pending.
#include <windows.h>

#include <string>
#include <thread>

#include "api_fixture.h"
#include "client/win/client_state.h"
#include "tests/support/client_messages.h"
#include "tests/support/faulty_transport.h"

namespace api_test {
namespace {

using test_support::FaultyTransport;

TEST_F(ApiTest, CloseSendsTheCommandsStillQueuedBeforeItCloses) {
  FaultyTransport transport;
  // Write 1 is the Open message's; the first command's stays pending.
  transport.Plan(FaultyTransport::Direction::Write, 2, FaultyTransport::Fault::Held);
  OpenTransportForTest through(&transport);
  const std::string pipe = UniqueName("bw-api-close-wait");
  LoopbackServer server(LoopbackKind::Pipe, MessagePipe(pipe));
  ASSERT_TRUE(server.Listen());
  WriteConfig(PipeConfig(pipe));

  ConnectionHandle handle = nullptr;
  ASSERT_EQ(Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0), kOk);
  Bytes write;
  ASSERT_EQ(server.ReadWrite(&write, 5000), ReadResult::Data);
  EXPECT_TRUE(SameBytes(write, test_support::OpenMessage(1, "Brindlewave")));

  const char text[] = "Tuning COM 1 to 118.30...";
  EXPECT_EQ(Halyard_MapClientEventToSimEvent(handle, 1, "COM_RADIO_SET"), kOk);
  ASSERT_TRUE(transport.WaitHeld(5000));
  EXPECT_EQ(Halyard_TransmitClientEvent(handle, 0, 1, 0x1830, 1, 0x10), kOk);
  EXPECT_EQ(Halyard_Text(handle, 0x101, 5.0f, 0, sizeof text, text), kOk);

  HRESULT closed = kFail;
  DWORD closed_at = 0;
  std::thread closer([&] {
    closed = Halyard_Close(handle);
    closed_at = GetTickCount();
  });
  // Far past the close's 100 ms pause the transport is still there.
  EXPECT_EQ(WaitForSingleObject(transport.closed_event(), 600), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the close ended the transport with commands not yet sent";
  const DWORD released_at = GetTickCount();
  ASSERT_TRUE(transport.ReleaseHeld());

  const Bytes expected[] = {
      test_support::EventNameMessage(test_support::kMapClientEventToSimEvent, 2, 1, "COM_RADIO_SET"),
      test_support::TransmitMessage(3, 0, 1, 0x1830, 1, 0x10),
      test_support::TextMessage(4, 0x101, 5.0f, 0, Bytes(text, text + sizeof text)),
  };
  for (const Bytes& message : expected) {
    ASSERT_EQ(server.ReadWrite(&write, 5000), ReadResult::Data);
    EXPECT_TRUE(SameBytes(write, message));
  }
  closer.join();
  EXPECT_EQ(closed, kOk);
  // Soon after the last write, not at the bound.
  EXPECT_LT(closed_at - released_at, 2000u);
  EXPECT_EQ(server.ReadWrite(&write, 5000), ReadResult::Closed);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
}

}  // namespace
}  // namespace api_test
