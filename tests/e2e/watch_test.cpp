// Hearing the simulator, brindlewave-direct as a process against the stand-in
// over the default pipe and IPv4: a session's watch lines for two names, the
// simulator stopped and started under a watching session (lost, open, the
// names asked for again by themselves), a command while the connection is
// lost, and WaitFor in one command with each of its exit codes.
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command_runs.h"
#include "direct_run.h"
#include "tests/support/session_process.h"

namespace e2e_test {
namespace {

using namespace test_support;

constexpr DWORD kLineBoundMs = 15000;

class WatchOverTransport : public E2eTest, public ::testing::WithParamInterface<Transport> {
 protected:
  // Starts a simulator that plays `events` (each NAME=DATA[@MS]) and leads
  // the next Open to it (the default pipe needs no file).
  ::testing::AssertionResult StartPeer(const std::vector<std::string>& events) {
    peer_.reset(new PeerProcess());
    std::vector<std::string> args = {"--sim-state", "running", "--timeout-ms", "60000"};
    for (const std::string& event : events) args.insert(args.end(), {"--system-event", event});
    if (GetParam() == Transport::DefaultPipe) {
      args.push_back("--no-tcp");
    } else {
      args.insert(args.end(), {"--no-pipe", "--no-tcp6"});
    }
    if (!peer_->Start(args)) return ::testing::AssertionFailure() << "halyard-peer did not start: " << peer_->RawLog();
    if (GetParam() == Transport::DefaultPipe) return ::testing::AssertionSuccess();
    char config[160];
    snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%u\r\n",
             static_cast<unsigned>(peer_->tcp4_port()));
    if (!folder_.WriteConfig(config)) return ::testing::AssertionFailure() << "cannot write " << folder_.ConfigPath();
    return ::testing::AssertionSuccess();
  }

  // The next `count` lines, whatever they are.
  std::vector<std::string> NextLines(size_t count) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < count && session_.NextAnswer(kLineBoundMs, &line)) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> MessagesOf(const std::string& session) const {
    std::vector<std::string> hex;
    for (const Fields& line : peer_->Events("message")) {
      if (Field(line, "session") == session) hex.push_back(Field(line, "hex"));
    }
    return hex;
  }

  std::unique_ptr<PeerProcess> peer_;
  ScratchFolder folder_{"bw-e2e-watch"};
  SessionProcess session_;
};

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST_P(WatchOverTransport, WatchLinesCarryTheNameAndDataOfEachWatchedEvent) {
  ASSERT_TRUE(folder_.created());
  // Crashed comes 50 ms after its subscription.
  ASSERT_TRUE(StartPeer({"Pause=1", "Crashed=7@50"}));
  ASSERT_TRUE(session_.Start(ProgramBesideTest("brindlewave-direct.exe"), folder_.path()));
  ASSERT_TRUE(session_.Write("Watch Pause\nWatch Crashed\nEvent GEAR_UP\nWatch Pause\n"));
  const std::vector<std::string> lines = NextLines(6);
  ASSERT_EQ(lines.size(), 6u);
  const std::string watched = ",\"command\":\"Watch\",\"sent\":true,\"code\":0}";
  const std::vector<std::string> expected = {
      "{\"line\":1" + watched,
      "{\"line\":2" + watched,
      "{\"line\":3,\"command\":\"Event\",\"sent\":true,\"code\":0}",
      "{\"line\":4" + watched,
      "{\"watch\":\"Pause\",\"data\":1}",
      "{\"watch\":\"Crashed\",\"data\":7}",
  };
  for (const std::string& line : expected) EXPECT_NE(IndexOf(lines, line), lines.size()) << line;
  // A watch line never comes before its Watch's answer; answers keep their order.
  EXPECT_LT(IndexOf(lines, expected[0]), IndexOf(lines, expected[4]));
  EXPECT_LT(IndexOf(lines, expected[1]), IndexOf(lines, expected[5]));
  EXPECT_LT(IndexOf(lines, expected[1]), IndexOf(lines, expected[2]));
  EXPECT_LT(IndexOf(lines, expected[2]), IndexOf(lines, expected[3]));

  // One connection, one id space: Pause 11, Crashed 12, GEAR_UP 13, and the
  // second Watch Pause sends nothing.
  ASSERT_TRUE(peer_->WaitForEvents("message", 5, 10000)) << peer_->RawLog();
  EXPECT_EQ(MessagesOf("1"),
            (std::vector<std::string>{Hex(OpenMessage(1, "Brindlewave")),
                                      Hex(EventNameMessage(kSubscribeToSystemEvent, 2, 11, "Pause")),
                                      Hex(EventNameMessage(kSubscribeToSystemEvent, 3, 12, "Crashed")),
                                      Hex(EventNameMessage(kMapClientEventToSimEvent, 4, 13, "GEAR_UP")),
                                      Hex(TransmitMessage(5, 0, 13, 0, 1, 0x10))}));
  session_.CloseInput();
  DWORD exit_code = 99;
  ASSERT_TRUE(session_.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
  EXPECT_EQ(session_.Rest(), "");
}

TEST_P(WatchOverTransport, TheSimulatorStopsAndStartsAndTheWatchGoesOnByItself) {
  ASSERT_TRUE(folder_.created());
  ASSERT_TRUE(StartPeer({"Pause=1"}));
  ASSERT_TRUE(session_.Start(ProgramBesideTest("brindlewave-direct.exe"), folder_.path()));
  ASSERT_TRUE(session_.Write("Watch Pause\n"));
  EXPECT_EQ(NextLines(2), (std::vector<std::string>{"{\"line\":1,\"command\":\"Watch\",\"sent\":true,\"code\":0}",
                                                    "{\"watch\":\"Pause\",\"data\":1}"}));

  peer_.reset();  // the simulator goes away
  EXPECT_EQ(NextLines(1), (std::vector<std::string>{"{\"connection\":\"lost\"}"}));
  // A command meanwhile is answered at once: the session does not queue
  // tries of its own behind it (promised: within a second).
  const DWORD asked = GetTickCount();
  ASSERT_TRUE(session_.Write("com1 11830 118.30\n"));
  EXPECT_EQ(NextLines(1), (std::vector<std::string>{"{\"line\":2,\"command\":\"com1\",\"sent\":false,\"code\":0,"
                                                    "\"error\":\"no connection\"}"}));
  EXPECT_LT(GetTickCount() - asked, 2000u);

  // Back again: "open", then the watch line of the subscription the session
  // made by itself, with no command in between.
  ASSERT_TRUE(StartPeer({"Pause=0"}));
  EXPECT_EQ(NextLines(2), (std::vector<std::string>{"{\"connection\":\"open\"}", "{\"watch\":\"Pause\",\"data\":0}"}));
  ASSERT_TRUE(peer_->WaitForEvents("message", 2, 10000)) << peer_->RawLog();
  EXPECT_EQ(MessagesOf("1"),
            (std::vector<std::string>{Hex(OpenMessage(1, "Brindlewave")),
                                      Hex(EventNameMessage(kSubscribeToSystemEvent, 2, 11, "Pause"))}));
  session_.CloseInput();
  DWORD exit_code = 99;
  ASSERT_TRUE(session_.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

TEST_P(WatchOverTransport, WaitForEndsAsSoonAsTheEventComes) {
  ASSERT_TRUE(folder_.created());
  ASSERT_TRUE(StartPeer({"FlightLoaded=1@200"}));
  DirectRun came, timed_out;
  ASSERT_TRUE(came.Start({"WaitFor", "FlightLoaded", "20000"}, folder_.path()));
  ASSERT_TRUE(timed_out.Start({"WaitFor", "Never", "300"}, folder_.path()));
  WaitAll({&came, &timed_out}, 30000);
  ASSERT_TRUE(came.finished());
  EXPECT_EQ(came.exit_code(), 0u);
  // The event comes after 200 ms: the run ends well before its 20 s.
  EXPECT_LT(came.elapsed_ms(), 10000.0);
  ASSERT_TRUE(timed_out.finished());
  EXPECT_EQ(timed_out.exit_code(), 1u);
  EXPECT_GE(timed_out.elapsed_ms(), 300.0);
}

INSTANTIATE_TEST_SUITE_P(Transports, WatchOverTransport, ::testing::Values(Transport::DefaultPipe, Transport::IPv4),
                         [](const ::testing::TestParamInfo<Transport>& param_info) {
                           return std::string(TransportName(param_info.param));
                         });

// WaitFor's other codes: nobody to talk to (1) and refused arguments (2,
// nothing opened), in both programs.
TEST_F(E2eTest, WaitForWithoutSimulatorOrWithRefusedArguments) {
  ScratchFolder folder("bw-e2e-waitfor");
  ASSERT_TRUE(folder.created());
  ASSERT_TRUE(ConfigureNobodyToTalkTo(folder));
  DirectRun nobody, bad_name, bad_time, watch_time;
  ASSERT_TRUE(nobody.Start({"WaitFor", "FlightLoaded", "100"}, folder.path()));
  ASSERT_TRUE(bad_name.Start({"WaitFor", ""}, folder.path()));
  ASSERT_TRUE(bad_time.Start({"WaitFor", "FlightLoaded", "0x10"}, folder.path()));
  ASSERT_TRUE(watch_time.Start({"Watch", "Pause", "100"}, folder.path()));
  WaitAll({&nobody, &bad_name, &bad_time, &watch_time}, 30000);
  for (DirectRun* run : {&nobody, &bad_name, &bad_time, &watch_time}) ASSERT_TRUE(run->finished());
  EXPECT_EQ(nobody.exit_code(), 1u);
  EXPECT_EQ(bad_name.exit_code(), 2u);
  EXPECT_EQ(bad_time.exit_code(), 2u);
  EXPECT_EQ(watch_time.exit_code(), 2u);
}

}  // namespace
}  // namespace e2e_test
