// brindlewave-direct (and its windowless twin) against the stand-in simulator
// over IPv6 and IPv4, as chosen by the Halyard.cfg of its working folder, and
// with a configuration that leads to an address where nobody listens.
#include <stdio.h>

#include "command_runs.h"
#include "tests/support/loopback_server.h"

namespace e2e_test {
namespace {

class TcpTransportTest : public E2eTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(TcpTransportTest, CommandsReachTheSimulatorAndExitAsTheyShould) {
  // Three simulators at once, each on its own port: one answers "sim" with 1,
  // one with 0, one not at all.
  PeerScenario running(GetParam(), CommandCases("running"));
  PeerScenario stopped(GetParam(), CommandCases("stopped"));
  PeerScenario silent(GetParam(), CommandCases("silent"));
  for (PeerScenario* scenario : {&running, &stopped, &silent}) ASSERT_TRUE(scenario->Start());
  for (PeerScenario* scenario : {&running, &stopped, &silent}) ASSERT_TRUE(scenario->Launch());
  RunTogether({&running, &stopped, &silent});
}

INSTANTIATE_TEST_SUITE_P(Ip, TcpTransportTest, ::testing::Values(Transport::IPv6, Transport::IPv4),
                         [](const ::testing::TestParamInfo<Transport>& param_info) {
                           return param_info.param == Transport::IPv6 ? "IPv6" : "IPv4";
                         });

// The windowless twin is the same program in the GUI subsystem: the same
// exit codes and the same bytes at the simulator.
TEST_F(E2eTest, WindowlessTwinRunsTheCommandsAsTheConsoleProgramDoes) {
  const char* twin = "brindlewave-directw.exe";
  PeerScenario running(Transport::IPv4, CommandCases("running"), twin);
  PeerScenario stopped(Transport::IPv4, CommandCases("stopped"), twin);
  PeerScenario silent(Transport::IPv4, CommandCases("silent"), twin);
  for (PeerScenario* scenario : {&running, &stopped, &silent}) ASSERT_TRUE(scenario->Start());
  for (PeerScenario* scenario : {&running, &stopped, &silent}) ASSERT_TRUE(scenario->Launch());
  RunTogether({&running, &stopped, &silent});
}

TEST_F(E2eTest, WithNobodyAtTheConfiguredAddressEveryCommandExitsZero) {
  // An address that is loopback but not the text 127.0.0.1: one attempt, no
  // fallback to the default pipe or the registered ports.
  test_support::ScratchFolder folder("bw-e2e-none");
  ASSERT_TRUE(folder.created());
  ASSERT_TRUE(ConfigureNobodyToTalkTo(folder));
  RunEveryCommandWithoutSimulator(folder.path());
}

}  // namespace
}  // namespace e2e_test
