// brindlewave-direct with no simulator anywhere and no configuration: the
// whole chain of attempts (default pipe, IPv6, IPv4, default pipe) fails and
// every command still ends, with exit code 0.
#include <windows.h>

#include "command_runs.h"
#include "tests/support/simulator_key.h"

namespace e2e_test {
namespace {

TEST_F(E2eTest, WithNoSimulatorAtAllEveryCommandExitsZero) {
  // Ports that a stand-in registered and never removed (it was killed) would
  // send the TCP attempts somewhere; this test holds the registry lock.
  test_support::RemoveRegisteredPorts();
  test_support::ScratchFolder folder("bw-e2e-nosim");
  ASSERT_TRUE(folder.created());
  RunEveryCommandWithoutSimulator(folder.path());
}

}  // namespace
}  // namespace e2e_test
