// brindlewave-direct against the stand-in simulator on the simulator's
// default pipe, reached with no configuration at all.
#include "command_runs.h"

namespace e2e_test {
namespace {

TEST_F(E2eTest, CommandsReachTheSimulatorOnTheDefaultPipe) {
  // One simulator can own the default pipe at a time, so the three answers
  // to "sim" take turns; the runs of each go at once.
  PeerScenario running(Transport::DefaultPipe, CommandCases("running"));
  ASSERT_TRUE(running.Start());
  ASSERT_TRUE(running.Launch());
  RunTogether({&running});

  PeerScenario stopped(Transport::DefaultPipe, CommandCases("stopped"));
  ASSERT_TRUE(stopped.Start());
  ASSERT_TRUE(stopped.Launch());
  RunTogether({&stopped});

  PeerScenario silent(Transport::DefaultPipe, CommandCases("silent"));
  ASSERT_TRUE(silent.Start());
  ASSERT_TRUE(silent.Launch());
  RunTogether({&silent});
}

}  // namespace
}  // namespace e2e_test
