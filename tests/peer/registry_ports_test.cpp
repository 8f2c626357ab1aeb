// The peer registers its TCP ports where clients look for them, and removes
// them when it stops.
#include "peer_test_base.h"
#include "tests/support/simulator_key.h"

namespace peer_test {
namespace {

class RegistryPortsTest : public PeerTest {
 protected:
  // Registry values outlive the process that wrote them, so ports left by a run that was cut short
  // would break the checks for absent values. They are cleared before each test as well as after
  // it.
  void SetUp() override { RemoveRegisteredPorts(); }
  void TearDown() override { RemoveRegisteredPorts(); }
};

TEST_F(RegistryPortsTest, PortsAreWrittenAsTextAndRemovedOnExit) {
  // Two sessions are just what the loop below uses, one over IPv4 and one over IPv6, so the peer
  // stays up while the values are read and then ends by itself.
  StartPeer({"--register-ports", "--max-sessions", "2"});
  std::string v4, v6;
  DWORD type4 = 0, type6 = 0;
  ASSERT_TRUE(ReadSimulatorValue("Halyard_Port_IPv4", &v4, &type4));
  ASSERT_TRUE(ReadSimulatorValue("Halyard_Port_IPv6", &v6, &type6));
  EXPECT_EQ(type4, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(type6, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v4, std::to_string(peer_.tcp4_port()));
  EXPECT_EQ(v6, std::to_string(peer_.tcp6_port()));

  // A client that takes the ports from the registry reaches the peer.
  for (bool ipv6 : {false, true}) {
    std::unique_ptr<RawClient> client = ConnectTcp(ipv6, static_cast<uint16_t>(atoi((ipv6 ? v6 : v4).c_str())));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 0, "sim")));
    Bytes got;
    EXPECT_EQ(client->ReadExact(24, 10000, &got), ReadResult::Data);
  }
  DWORD code = 99;
  // The wait comes before the checks for absence, because the values are expected to go only when
  // the peer exits. Starting from 99 keeps an exit code that was never filled in from passing as
  // 0.
  ASSERT_TRUE(peer_.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv4", &v4, &type4));
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv6", &v6, &type6));
}

TEST_F(RegistryPortsTest, OnlyTheListeningFamilyIsWritten) {
  // This --timeout-ms follows the 60000 that StartPeer puts first, and the later one has to win
  // for the 15 s wait below to succeed.
  StartPeer({"--register-ports", "--no-tcp6", "--tcp4-port", "0", "--timeout-ms", "1000"});
  std::string v4, v6;
  DWORD type = 0;
  ASSERT_TRUE(ReadSimulatorValue("Halyard_Port_IPv4", &v4, &type));
  EXPECT_EQ(v4, std::to_string(peer_.tcp4_port()));
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv6", &v6, &type));
  DWORD code = 99;
  ASSERT_TRUE(peer_.WaitExit(15000, &code));
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv4", &v4, &type));
}

TEST_F(RegistryPortsTest, WithoutTheFlagNothingIsWritten) {
  StartPeer({"--timeout-ms", "500"});
  std::string v;
  DWORD type = 0;
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv4", &v, &type));
  EXPECT_FALSE(ReadSimulatorValue("Halyard_Port_IPv6", &v, &type));
}

}  // namespace
}  // namespace peer_test
