// The notify targets of Halyard_Open are in place before the connection's
// first read: a record that the simulator sends the moment the client
// connects, before the Open message, wakes the caller like any later one.
#include <string>

#include "api_fixture.h"
#include "client/win/open_seams.h"
#include "tests/support/client_messages.h"
#include "tests/support/faulty_transport.h"

namespace api_test {
namespace {

using test_support::FaultyTransport;

const char kRecordHex[] = "18000000 0b000000 04000000 01000000 00000000 2a000000";
constexpr UINT kNotifyMessage = WM_APP + 3;

// Sends the record as soon as the client has connected.
struct Greeter {
  LoopbackServer* server;
  Bytes record;
  bool sent = false;
};

DWORD WINAPI Greet(void* argument) {
  Greeter* greeter = static_cast<Greeter*>(argument);
  greeter->sent = greeter->server->WaitClient(5000) && greeter->server->Send(greeter->record);
  return 0;
}

int TakePosted(HWND window, UINT message) {
  int count = 0;
  MSG msg;
  while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) ++count;
  return count;
}

TEST_F(ApiTest, ARecordSentAtConnectWakesTheCallerByEventAndMessage) {
  // The Open's first read is issued for real, but the call returns to the
  // Open only after 200 ms: the record arrives and is queued while the Open
  // is still under way, as it may whenever the simulator is quick.
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Read, 1, FaultyTransport::Fault::SlowReturn, halyard::kOk, 200);
  OpenTransportForTest through(&transport);

  const std::string pipe = UniqueName("bw-api-notify");
  LoopbackServer server(LoopbackKind::Pipe, MessagePipe(pipe));
  ASSERT_TRUE(server.Listen());
  WriteConfig(PipeConfig(pipe));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const Bytes record = test_support::FromHex(kRecordHex);
  Greeter greeter{&server, record};
  HANDLE thread = CreateThread(nullptr, 0, Greet, &greeter, 0, nullptr);
  ASSERT_NE(thread, nullptr);

  ConnectionHandle handle = nullptr;
  EXPECT_EQ(Halyard_Open(&handle, "Brindlewave", window, kNotifyMessage, event, 0), kOk);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ASSERT_TRUE(greeter.sent);
  ASSERT_NE(handle, nullptr);
  // The record is queued before the caller is woken: wait for the wake. The
  // message is posted before the event is set, so it is there by then.
  EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ConnectionOf(handle)->queued_received(), 1u);
  EXPECT_EQ(TakePosted(window, kNotifyMessage), 1);

  Received received;
  EXPECT_EQ(Halyard_CallDispatch(handle, RecordCallback, &received), kOk);
  ASSERT_EQ(received.calls, 1);
  EXPECT_TRUE(SameBytes(received.records[0], record));
  EXPECT_EQ(Halyard_Close(handle), kOk);
  DestroyWindow(window);
  CloseHandle(event);
}

}  // namespace
}  // namespace api_test
