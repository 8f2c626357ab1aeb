#include "command_runs.h"

#include <stdio.h>

#include <string>

#include "tests/support/loopback_server.h"

namespace e2e_test {

namespace {

using namespace test_support;

constexpr double kTextWaitMs = 4900;     // the 5000 ms wait after the text
constexpr double kProbeWindowMs = 1900;  // the probe's 2000 ms window

Bytes Open() { return OpenMessage(1, "Brindlewave"); }

// The front end's text: the characters and their terminating zero.
Bytes ShownText(uint32_t send_id, const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return TextMessage(send_id, 0x101, 5.0f, 0, bytes);
}

CommandRun SimRunning(DWORD exit_code, double at_least_ms) {
  return {"SimRunning",
          {"SimRunning"},
          exit_code,
          at_least_ms,
          {Open(), EventNameMessage(kSubscribeToSystemEvent, 2, 0, "sim")}};
}

}  // namespace

std::vector<CommandRun> CommandsForRunningSimulator() {
  const std::string flight = "C:\\Flights\\Over the bay.FLT";
  return {
      {"radio",
       {"com1", "1830", "118.30"},
       0,
       kTextWaitMs,
       {Open(), EventNameMessage(kMapClientEventToSimEvent, 2, 1, "COM_RADIO_SET"),
        TransmitMessage(3, 0, 1, 0x1830, 1, 0x10), ShownText(4, "Tuning COM 1 to 118.30...")}},
      {"LoadFlight",
       {"LoadFlight", flight},
       0,
       kTextWaitMs,
       {Open(), FileNameMessage(kFlightLoad, 2, flight), ShownText(3, "Loading flight " + flight + " ...")}},
      // Text n=1: 33 bytes.
      {"empty Message", {"Message", ""}, 0, kTextWaitMs, {Open(), ShownText(2, "")}},
      {"unknown word", {"Autopilot", "1830"}, 0, kTextWaitMs, {Open(), ShownText(2, "")}},
      SimRunning(2, 0),
  };
}

std::vector<CommandRun> SimRunningAnsweredStopped() { return {SimRunning(1, 0)}; }

std::vector<CommandRun> SimRunningNotAnswered() { return {SimRunning(1, kProbeWindowMs)}; }

std::vector<CommandRun> EveryCommandWithoutSimulator() {
  const std::vector<std::vector<std::string>> lines = {
      {"SimRunning"},
      {"LoadFlight", "C:\\Flights\\a.FLT"},
      {"LoadFlightPlan", "C:\\Plans\\a.PLN"},
      {"Message", "hello"},
      {"vor1", "270"},
      {"vor2", "-5"},
      {"com1", "1830", "118.30"},
      {"com2", "2245", "122.45"},
      {"com3", "1830", "118.30"},
      {"com4", "2245", "122.45"},
      {"nav1", "1030", "110.30"},
      {"nav2", "1150", "111.50"},
      {"nav3", "1030", "110.30"},
      {"nav4", "1150", "111.50"},
      {"Autopilot", "1"},
  };
  std::vector<CommandRun> runs;
  for (const auto& line : lines) runs.push_back({line[0], line, 0, 0, {}});
  return runs;
}

}  // namespace e2e_test

namespace e2e_test {

void RunEveryCommandWithoutSimulator(const std::string& folder) {
  const std::vector<CommandRun> commands = EveryCommandWithoutSimulator();
  std::vector<std::unique_ptr<DirectRun>> runs;
  std::vector<DirectRun*> all;
  for (const CommandRun& command : commands) {
    runs.emplace_back(new DirectRun());
    ASSERT_TRUE(runs.back()->Start(command.args, folder)) << command.label;
    all.push_back(runs.back().get());
  }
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
