/*
 * Starts all commands of a list side by side and checks their exit codes once they have ended, and
 * writes the configuration that leaves them nobody to talk to.
 */
#include "command_runs.h"

#include <stdio.h>

#include <string>

#include "tests/support/loopback_server.h"

namespace e2e_test {

void RunEveryCommandWithoutSimulator(const std::string& folder) {
  const std::vector<CommandRun> commands = CommandCases("without_simulator").runs;
  // DirectRun cannot be copied; held by pointer, each run keeps its address for "all" while this
  // vector grows.
  std::vector<std::unique_ptr<DirectRun>> runs;
  std::vector<DirectRun*> all;
  for (const CommandRun& command : commands) {
    runs.emplace_back(new DirectRun());
    ASSERT_TRUE(runs.back()->Start(command.args, folder)) << command.label;
    all.push_back(runs.back().get());
  }
  // The 20 seconds bound the whole batch, not each run.
  WaitAll(all, 20000);
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(runs[i]->command_line());
    ASSERT_TRUE(runs[i]->finished()) << "still running after 20 s";
    EXPECT_EQ(runs[i]->exit_code(), commands[i].exit_code);
  }
}

bool ConfigureNobodyToTalkTo(const test_support::ScratchFolder& folder) {
  const uint16_t port = test_support::UnusedTcpPort();
  if (port == 0) return false;
  char config[160];
  snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.2\r\nPort=%u\r\n",
           static_cast<unsigned>(port));
  return folder.WriteConfig(config);
}

}  // namespace e2e_test
