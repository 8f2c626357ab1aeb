// brindlewave-direct Event NAME [VALUE] against the stand-in simulator over
// the default pipe, IPv6 and IPv4: the bytes at the simulator (client event 11
// mapped to NAME, the value transmitted, no text), the close at once instead
// of the five seconds after a text, refused arguments that open nothing (exit
// 2), and nobody to talk to (exit 1).
#include <stdio.h>

#include "command_runs.h"
#include "tests/support/loopback_server.h"

namespace e2e_test {
namespace {

using namespace test_support;

// Well below the five seconds a text waits, and wide enough for a loaded
// machine: a behaviour check, not a speed figure.
constexpr double kNoWaitBoundMs = 4500;

CommandRun EventRun(const std::string& label, std::vector<std::string> args, const std::string& name, uint32_t value) {
  return {label,
          std::move(args),
          0,
          0,
          {OpenMessage(1, "Brindlewave"), EventNameMessage(kMapClientEventToSimEvent, 2, 11, name),
           TransmitMessage(3, 0, 11, value, 1, 0x10)},
          kNoWaitBoundMs};
}

std::vector<CommandRun> EventRuns() {
  return {
      EventRun("hexadecimal value", {"Event", "COM_RADIO_SET", "0x11830"}, "COM_RADIO_SET", 0x11830),
      EventRun("negative value", {"Event", "VOR1_SET", "-5"}, "VOR1_SET", 0xFFFFFFFBu),
      EventRun("no value", {"Event", "NAV1_RADIO_SET"}, "NAV1_RADIO_SET", 0),
      EventRun("name of 255 bytes", {"Event", std::string(255, 'N'), "4294967295"}, std::string(255, 'N'), 0xFFFFFFFFu),
      // Refused: nothing is opened, so the simulator sees no connection.
      {"name with a blank", {"Event", "COM RADIO SET"}, 2, 0, {}, kNoWaitBoundMs},
      {"empty value", {"Event", "COM_RADIO_SET", ""}, 2, 0, {}, kNoWaitBoundMs},
  };
}

class EventOverTransport : public E2eTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(EventOverTransport, FiresTheEventAndClosesAtOnce) {
  PeerScenario scenario(GetParam(), "running", EventRuns());
  ASSERT_TRUE(scenario.Start());
  ASSERT_TRUE(scenario.Launch());
  RunTogether({&scenario});
}

INSTANTIATE_TEST_SUITE_P(Transports, EventOverTransport,
                         ::testing::Values(Transport::DefaultPipe, Transport::IPv6, Transport::IPv4),
                         [](const ::testing::TestParamInfo<Transport>& param_info) {
                           return std::string(TransportName(param_info.param));
                         });

TEST_F(E2eTest, EventWithNobodyToTalkToExitsWithOne) {
  ScratchFolder folder("bw-e2e-event-none");
  ASSERT_TRUE(folder.created());
  ASSERT_TRUE(ConfigureNobodyToTalkTo(folder));
  DirectRun run;
  ASSERT_TRUE(run.Start({"Event", "COM_RADIO_SET", "0x11830"}, folder.path()));
  WaitAll({&run}, 20000);
  ASSERT_TRUE(run.finished());
  EXPECT_EQ(run.exit_code(), 1u);
}

}  // namespace
}  // namespace e2e_test
