// brindlewave-direct Event NAME [VALUE] against the stand-in simulator over
// the default pipe, IPv6 and IPv4 (the list "event" of command_cases.json):
// the bytes at the simulator (client event 11 mapped to NAME, the value
// transmitted, no text), the close at once instead of the five seconds after
// a text, refused arguments that open nothing (exit 2); and nobody to talk to
// (exit 1).
#include <stdio.h>

#include "command_runs.h"
#include "tests/support/loopback_server.h"

namespace e2e_test {
namespace {

using namespace test_support;

class EventOverTransport : public E2eTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(EventOverTransport, FiresTheEventAndClosesAtOnce) {
  PeerScenario scenario(GetParam(), CommandCases("event"));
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
