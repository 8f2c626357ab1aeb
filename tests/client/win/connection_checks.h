#pragma once
// Checks on a connection that the Open sequence handed out, made from the
// server at its other end.
#include <windows.h>

#include <ostream>

#include <gtest/gtest.h>

#include "client/win/channel.h"
#include "client/win/client_state.h"
#include "client/win/connection.h"
#include "client/win/open_sequence.h"
#include "tests/support/framed_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait_until.h"

namespace halyard {
inline void PrintTo(OpenStatus status, std::ostream* out) {
  switch (status) {
    case OpenStatus::Connected:
      *out << "Connected";
      return;
    case OpenStatus::Failed:
      *out << "Failed";
      return;
    case OpenStatus::SectionMissing:
      *out << "SectionMissing";
      return;
  }
  *out << "OpenStatus " << static_cast<int>(status);
}
}  // namespace halyard

namespace opening_test {

using test_support::LocalAddressOf;
using test_support::LocalPipePath;
using test_support::LoopbackKind;
using test_support::LoopbackServer;
using test_support::MakeMessage;
using test_support::PipeAt;
using test_support::TcpAt;
using test_support::WaitUntil;

// The connection has sent nothing (the server hears nothing for 200 ms and
// the outgoing side is untouched) and has a read pending: a message that the
// server sends is received and queued without anyone asking for it.
inline void ExpectReadPendingAndNothingSent(halyard::Connection* connection, LoopbackServer& server) {
  EXPECT_TRUE(connection->IsOpen());
  EXPECT_FALSE(connection->IsClosed());
  EXPECT_TRUE(server.NothingArrives(200));
  EXPECT_EQ(connection->outgoing_used(), 0u);
  EXPECT_EQ(connection->send_id_counter(), 0u);
  EXPECT_EQ(connection->queued_sends(), 0u);
  EXPECT_EQ(connection->queued_received(), 0u);
  ASSERT_TRUE(server.Send(MakeMessage(24)));
  EXPECT_TRUE(WaitUntil([&] { return connection->queued_received() == 1u; }));
  EXPECT_FALSE(connection->IsClosed());
}

// Closes the connection handed out; with it the last one, nothing of the
// client is left and Windows Sockets is stopped again.
inline void CloseAndExpectNothingLeft(halyard::Connection* connection) {
  connection->Teardown();
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
}

// After an Open that failed: no connection object or channel is left, and the
// client has not left Windows Sockets started.
inline void ExpectNothingLeft() {
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
}

}  // namespace opening_test
