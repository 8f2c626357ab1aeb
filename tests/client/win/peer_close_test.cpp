// The simulator closes its end after answering the Open: the records it sent
// first still reach the caller, then every operation reports the close.
#include <stdio.h>

#include <string>

#include "api_fixture.h"
#include "tests/support/client_messages.h"
#include "tests/support/peer_process.h"

namespace api_test {
namespace {

// Both transports deliver these same two records, as script text over TCP and as raw bytes over
// the pipe, so one helper can check either.
const char kEventHex[] = "18000000 0b000000 04000000 01000000 00000000 2a000000";
const char kQuitHex[] = "0c000000 0b000000 03000000";

// Waits for the close, then checks every operation against it.
void ExpectClosedConnection(ConnectionHandle handle, HRESULT status) {
  halyard::Connection* connection = ConnectionOf(handle);
  ASSERT_TRUE(WaitUntil([&] { return connection->IsClosed(); }, 10000)) << "the close was never seen";
  // Taken once the close has been seen, so that any id used by a refused call below would show as
  // a difference.
  const uint32_t send_id = connection->send_id_counter();

  const char text[] = "after";
  EXPECT_EQ(Halyard_MapClientEventToSimEvent(handle, 1, "COM_RADIO_SET"), status);
  EXPECT_EQ(Halyard_SubscribeToSystemEvent(handle, 0, "sim"), status);
  EXPECT_EQ(Halyard_TransmitClientEvent(handle, 0, 1, 0x1830, 1, 0x10), status);
  EXPECT_EQ(Halyard_FlightLoad(handle, "a.FLT"), status);
  EXPECT_EQ(Halyard_FlightPlanLoad(handle, "a.PLN"), status);
  EXPECT_EQ(Halyard_Text(handle, 0x101, 5.0f, 0, sizeof text, text), status);
  // Nothing was built and no send id was taken.
  EXPECT_EQ(connection->outgoing_used(), 0u);
  EXPECT_EQ(connection->send_id_counter(), send_id);

  // What came before the close is handed over first, then the close is told.
  Received received;
  // A single call does both: it runs the callback for the two waiting records and still returns
  // the close status instead of success.
  EXPECT_EQ(Halyard_CallDispatch(handle, RecordCallback, &received), status);
  ASSERT_EQ(received.calls, 2);
  EXPECT_TRUE(SameBytes(received.records[0], test_support::FromHex(kEventHex)));
  EXPECT_TRUE(SameBytes(received.records[1], test_support::FromHex(kQuitHex)));
  // The same `received` is passed again, so a count still at 2 shows that no record is handed over
  // twice while the status keeps being reported.
  EXPECT_EQ(Halyard_CallDispatch(handle, RecordCallback, &received), status);
  EXPECT_EQ(received.calls, 2);
}

TEST_F(ApiTest, AfterTheSimulatorClosesItsSocketOperationsReport0xC000013E) {
  // Each script line answers the Open with one record, in the order the helper expects them.
  const std::string script = test_support::WriteTempFile(
      "close-script", std::string("on Open send ") + kEventHex + "\non Open send " + kQuitHex + "\n");
  // The Open is the one message the peer waits for before it closes, and a single session lets the
  // process end by itself, which the exit check below relies on.
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--no-pipe", "--no-tcp6", "--script", script, "--close-after-messages", "1", "--max-sessions",
                          "1", "--timeout-ms", "60000"}))
      << peer.RawLog();
  char config[160];
  // The port is known only once the peer has started, so the configuration is written after that
  // and before the Open reads it.
  snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%u\r\n",
           static_cast<unsigned>(peer.tcp4_port()));
  WriteConfig(config);

  ConnectionHandle handle = nullptr;
  ASSERT_EQ(Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0), kOk);
  ExpectClosedConnection(handle, kPeerClosed);
  // Closing the handle succeeds even though the peer's close has already ended the connection.
  EXPECT_EQ(Halyard_Close(handle), kOk);
  DeleteFileA(script.c_str());

  DWORD exit_code = 0;
  ASSERT_TRUE(peer.WaitExit(10000, &exit_code));
  const std::vector<test_support::Fields> messages = peer.Events("message");
  // Only the Open reached the peer: none of the calls refused after the close put anything on the
  // wire.
  ASSERT_EQ(messages.size(), 1u) << peer.RawLog();
  EXPECT_EQ(test_support::Field(messages[0], "transport"), "tcp4");
  EXPECT_EQ(test_support::Field(messages[0], "hex"), test_support::Hex(test_support::OpenMessage(1, "Brindlewave")));
}

TEST_F(PipeConnectionTest, AfterTheSimulatorClosesItsPipeOperationsReport0xC000014B) {
  ASSERT_TRUE(server_.Send(test_support::FromHex(kEventHex)));
  ASSERT_TRUE(server_.Send(test_support::FromHex(kQuitHex)));
  // Closed only after both sends have succeeded, so the records are already on their way ahead of
  // the close. The pipe reports its own status, different from the socket's.
  server_.CloseServer();
  ExpectClosedConnection(handle_, kPipeBroken);
}

}  // namespace
}  // namespace api_test
