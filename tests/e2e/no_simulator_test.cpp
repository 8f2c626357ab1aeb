// brindlewave-direct with no simulator anywhere and no configuration: the
// whole chain of attempts (default pipe, IPv6, IPv4, default pipe) fails and
// every command still ends, with exit code 0.
#include <windows.h>

#include "command_runs.h"

namespace e2e_test {
namespace {

constexpr char kSimulatorKey[] = "SOFTWARE\\MarrowAerospace\\Skyvault";

TEST_F(E2eTest, WithNoSimulatorAtAllEveryCommandExitsZero) {
  // Ports that a stand-in registered and never removed (it was killed) would
  // send the TCP attempts somewhere; this test holds the registry lock.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSimulatorKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, "Halyard_Port_IPv4");
    RegDeleteValueA(key, "Halyard_Port_IPv6");
    RegCloseKey(key);
  }
  api_test::ScratchFolder folder("bw-e2e-nosim");
  ASSERT_TRUE(folder.created());
  RunEveryCommandWithoutSimulator(folder.path());
}

}  // namespace
}  // namespace e2e_test
