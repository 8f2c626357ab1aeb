// Without a pipe name the peer listens on the simulator's own pipe.
#include "peer_test_base.h"

namespace peer_test {
namespace {

TEST(DefaultPipeTest, ListensOnTheSimulatorsPipe) {
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--no-tcp", "--max-sessions", "1", "--timeout-ms", "30000"}));
  EXPECT_EQ(peer.pipe_path(), "\\\\.\\pipe\\Marrow Skyvault\\Halyard");
  std::unique_ptr<RawClient> client = ConnectPipe("\\\\.\\pipe\\Marrow Skyvault\\Halyard");
  ASSERT_NE(client, nullptr);
  const Bytes open = OpenMessage(1, "Brindlewave");
  ASSERT_TRUE(client->Send(open));
  ASSERT_TRUE(peer.WaitForEvents("message", 1, 10000));
  EXPECT_EQ(Field(peer.Events("message")[0], "hex"), Hex(open));
  client->Close();
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace peer_test
