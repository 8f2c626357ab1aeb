// Halyard_Open, Halyard_Close and Halyard_CallDispatch at their edges: null
// arguments, an Open that cannot connect, a client name that does not fit.
#include <stdio.h>

#include <string>

#include "api_fixture.h"
#include "client/win/client_state.h"
#include "tests/support/client_messages.h"

namespace api_test {
namespace {

// Counts its calls through the context pointer, so a test can show that the count stayed at zero.
void CALLBACK NeverCalled(const void*, uint32_t, void* context) { ++*static_cast<int*>(context); }

// The calls run in order while the array is initialized, so their results and any callback are
// complete before the checks below begin.
TEST(NullHandle, EveryOperationButOpenFails) {
  int calls = 0;
  const char text[] = "x";
  struct Row {
    const char* name;
    HRESULT result;
  } rows[] = {
      {"MapClientEventToSimEvent", Halyard_MapClientEventToSimEvent(nullptr, 1, "COM_RADIO_SET")},
      {"SubscribeToSystemEvent", Halyard_SubscribeToSystemEvent(nullptr, 0, "sim")},
      {"TransmitClientEvent", Halyard_TransmitClientEvent(nullptr, 0, 1, 2, 1, 0x10)},
      {"FlightLoad", Halyard_FlightLoad(nullptr, "a.FLT")},
      {"FlightPlanLoad", Halyard_FlightPlanLoad(nullptr, "a.PLN")},
      {"Text", Halyard_Text(nullptr, 0x101, 5.0f, 0, sizeof text, text)},
      {"CallDispatch", Halyard_CallDispatch(nullptr, NeverCalled, &calls)},
      {"Close", Halyard_Close(nullptr)},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, kFail) << row.name;
  // A null handle must be refused before CallDispatch gets as far as its callback.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
}

// A handle value that no Open gives: shows whether the place was written.
ConnectionHandle Sentinel() { return reinterpret_cast<ConnectionHandle>(static_cast<uintptr_t>(0x5EA1)); }

TEST_F(ApiTest, OpenWithoutPlaceOrNameTouchesNothing) {
  const std::string name = UniqueName("bw-api-null");
  LoopbackServer server(LoopbackKind::Pipe, MessagePipe(name));
  ASSERT_TRUE(server.Listen());
  // The configuration leads to a pipe that is really listening, so an Open that got past its
  // argument check would show up there as a client.
  WriteConfig(PipeConfig(name));

  ConnectionHandle handle = Sentinel();
  EXPECT_EQ(Halyard_Open(&handle, nullptr, nullptr, 0, nullptr, 0), kInvalidArg);
  // With no name the handle's place is left unwritten, unlike an Open that fails later, which
  // stores null there.
  EXPECT_EQ(handle, Sentinel());
  EXPECT_EQ(Halyard_Open(nullptr, "Brindlewave", nullptr, 0, nullptr, 0), kInvalidArg);
  // Waits the full 300 ms when all is well, since the proof is that no client comes.
  EXPECT_FALSE(server.WaitClient(300)) << "an Open without place or name reached the pipe";
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
}

TEST_F(ApiTest, OpenThatCannotConnectLeavesTheHandleNone) {
  // Section 7 names a loopback address that is not the text 127.0.0.1, so the
  // sequence makes one attempt and falls back to nothing; section 8 exists in
  // no file.
  const uint16_t port = UnusedTcpPort();
  ASSERT_NE(port, 0);
  char config[160];
  snprintf(config, sizeof config, "[Halyard.7]\r\nProtocol=IPv4\r\nAddress=127.0.0.2\r\nPort=%u\r\n",
           static_cast<unsigned>(port));
  WriteConfig(config);
  const struct {
    uint32_t section;
    HRESULT result;
  } rows[] = {{7, kFail}, {8, kInvalidArg}};
  // Both rows use the one file: section 7 is found and its attempt fails (kFail), section 8 is not
  // found (kInvalidArg).
  for (const auto& row : rows) {
    SCOPED_TRACE(row.section);
    ConnectionHandle handle = Sentinel();
    const DWORD start = GetTickCount();
    EXPECT_EQ(Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, row.section), row.result);
    EXPECT_EQ(handle, nullptr);
    // The unsigned difference stays right even if the tick count wraps to zero between the two
    // readings.
    EXPECT_LT(GetTickCount() - start, 10000u) << "the Open hung";
    EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  }
}

TEST_F(ApiTest, ClientNameTakesAtMost255Bytes) {
  struct Row {
    size_t length;
    // 255 bytes and a closing zero make 256, so 255 is the longest name accepted and 256 the
    // shortest refused.
    HRESULT result;
  } rows[] = {{256, kInsufficientBuffer}, {255, kOk}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string pipe = UniqueName("bw-api-name");
    LoopbackServer server(LoopbackKind::Pipe, MessagePipe(pipe));
    ASSERT_TRUE(server.Listen());
    WriteConfig(PipeConfig(pipe));
    std::string name(row.length, 'n');
    // Letters that change with the position let the comparison catch shifted or cut text: index 25
    // is 'Z', 26 is 'A' again and 254, the last of the longer accepted name, is 'U'.
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('A' + i % 26);

    ConnectionHandle handle = Sentinel();
    EXPECT_EQ(Halyard_Open(&handle, name.c_str(), nullptr, 0, nullptr, 0), row.result);
    // Holds for both rows, because the name's length is only refused once the pipe has been
    // connected.
    ASSERT_TRUE(server.WaitClient(5000)) << "the Open never reached the test's pipe";
    Bytes got;
    if (row.result == kOk) {
      ASSERT_NE(handle, nullptr);
      ASSERT_EQ(server.ReadWrite(&got, 5000), ReadResult::Data);
      EXPECT_TRUE(SameBytes(got, test_support::OpenMessage(1, name)));
      EXPECT_EQ(Halyard_Close(handle), kOk);
    } else {
      // Connected, refused before anything was written, closed again.
      EXPECT_EQ(handle, nullptr);
      EXPECT_EQ(server.ReadWrite(&got, 5000), ReadResult::Closed) << got.size() << " bytes written";
    }
    // Neither the refused Open nor the closed connection may leave a live object for the next row.
    EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  }
}

}  // namespace
}  // namespace api_test
