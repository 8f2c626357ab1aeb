// A failed Open and Windows Sockets: an Open whose connection object cannot
// be made stops them only when no channel object of the process is left. An
// object whose teardown gave up waiting for it (someone still holds it) may
// still have a socket operation outstanding, and keeps them started.
#include <gtest/gtest.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "connection_checks.h"
#include "open_environment.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenConnection;
using halyard::OpenStatus;

// Refuses every connection object while installed.
class NoConnectionObjects final : public halyard::AllocationHook {
 public:
  NoConnectionObjects() { halyard::SetAllocationHook(this); }
  ~NoConnectionObjects() { halyard::SetAllocationHook(nullptr); }
  NoConnectionObjects(const NoConnectionObjects&) = delete;
  NoConnectionObjects& operator=(const NoConnectionObjects&) = delete;
  bool Allow(size_t /*size*/, halyard::AllocationSite site) override {
    return site != halyard::AllocationSite::ConnectionObject;
  }
};

class OpenSocketLibraryTest : public OpenEnvironment {};

TEST_F(OpenSocketLibraryTest, AFailedOpenLeavesSocketsStartedUnderAChannelObjectThatOutlivedItsTeardown) {
  LoopbackServer server(LoopbackKind::Tcp4);
  ASSERT_TRUE(server.Listen());
  WriteConfig("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + server.port() + "\r\n");
  Connection* held = nullptr;
  ASSERT_EQ(OpenConnection(&held, 0), OpenStatus::Connected);
  // Someone still holds the object: its teardown waits its 5 s and lets go
  // of it, and the object lives on.
  held->AddRef();
  held->Teardown();
  ASSERT_EQ(halyard::OwnedConnectionCount(), 0);
  ASSERT_EQ(halyard::LiveChannelCount(), 1);
  ASSERT_TRUE(halyard::SocketLibraryStarted());

  {
    NoConnectionObjects refused;
    Connection* connection = nullptr;
    EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
    EXPECT_EQ(connection, nullptr);
  }
  EXPECT_TRUE(halyard::SocketLibraryStarted());

  held->Release();
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  // With no channel object left, the next failed Open stops them.
  {
    NoConnectionObjects refused;
    Connection* connection = nullptr;
    EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  }
  ExpectNothingLeft();
}

}  // namespace
}  // namespace opening_test
