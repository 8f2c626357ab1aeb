// brindlewave-direct --serve as a process against the stand-in simulator:
// a pipe client and a TCP client share one connection (their answers in
// their own order, every message once, each name mapped once); a web request
// sends nothing to the simulator; a second hub on the same port or pipe
// exits 1; Ctrl+C and a console close with clients connected end it within
// the bound; the windowless twin stops at its named event.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_runs.h"
#include "direct_run.h"
#include "tests/support/hub_process.h"
#include "tests/support/line_client.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_paths.h"

namespace hub_test {
namespace {

using namespace test_support;

constexpr DWORD kAnswerMs = 15000;
// A stop's own bound is 10 s (a console close: 4 s); the rest is room for a
// loaded machine.
constexpr DWORD kStopBoundMs = 20000;

Bytes Shown(uint32_t send_id, const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return TextMessage(send_id, 0x101, 5.0f, 0, bytes);
}

std::string Answer(int line, const char* command, const char* rest = "\"sent\":true,\"code\":0") {
  return "{\"line\":" + std::to_string(line) + ",\"command\":\"" + command + "\"," + rest + "}";
}

class HubProcessTest : public e2e_test::E2eTest {
 protected:
  ::testing::AssertionResult StartPeer() { return StartPeer(&peer_, {}); }
  // A simulator with more options (system events to play), the next Open led to it.
  ::testing::AssertionResult StartPeer(PeerProcess* peer, const std::vector<std::string>& more) {
    if (!folder_.created()) return ::testing::AssertionFailure() << "no scratch folder";
    std::vector<std::string> args = {"--sim-state", "running", "--timeout-ms", "120000", "--no-pipe", "--no-tcp6"};
    args.insert(args.end(), more.begin(), more.end());
    if (!peer->Start(args)) return ::testing::AssertionFailure() << "halyard-peer did not start: " << peer->RawLog();
    char config[160];
    snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%u\r\n",
             static_cast<unsigned>(peer->tcp4_port()));
    if (!folder_.WriteConfig(config)) return ::testing::AssertionFailure() << "cannot write " << folder_.ConfigPath();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult StartHub(HubProcess* hub, std::vector<std::string> args,
                                      const char* exe = "brindlewave-direct.exe") {
    if (!hub->Start(e2e_test::ProgramBesideTest(exe), args, folder_.path()))
      return ::testing::AssertionFailure() << "the hub did not start";
    if (!hub->WaitListening(kAnswerMs)) return ::testing::AssertionFailure() << "not listening: " << hub->Errors();
    return ::testing::AssertionSuccess();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> hex;
    for (const Fields& line : peer_.Events("message")) hex.push_back(Field(line, "hex"));
    return hex;
  }
  static void Expect(LineClient* client, const std::string& want) {
    std::string got;
    ASSERT_EQ(client->NextLine(kAnswerMs, &got), ReadResult::Data) << "expected " << want;
    EXPECT_EQ(got, want);
  }

  ScratchFolder folder_{"bw-hub"};
  PeerProcess peer_;
  const std::string pipe_name_ = UniqueName("bw-hub");
};

TEST_F(HubProcessTest, APipeClientAndATcpClientShareOneConnection) {
  ASSERT_TRUE(StartPeer());
  HubProcess hub;
  ASSERT_TRUE(StartHub(&hub, {"--port", "0", "--pipe", pipe_name_}));
  std::unique_ptr<LineClient> a = LineClient::Pipe(hub.pipe_path());
  std::unique_ptr<LineClient> b = LineClient::Tcp(hub.port());
  ASSERT_TRUE(a && b);

  // Turn by turn: the simulator sees the lines in the order carried out.
  ASSERT_TRUE(a->Send("com1 11830 118.30\r\n"));
  Expect(a.get(), Answer(1, "com1"));
  ASSERT_TRUE(b->Send("Event XPNDR_SET 0x1200\n"));
  Expect(b.get(), Answer(1, "Event"));
  ASSERT_TRUE(a->Send("Event XPNDR_SET 0x1234\n"));
  Expect(a.get(), Answer(2, "Event"));
  ASSERT_TRUE(b->Send("com1 12150 121.50\n"));
  Expect(b.get(), Answer(2, "com1"));
  ASSERT_TRUE(b->Send("SimRunning\n"));
  Expect(b.get(), Answer(3, "SimRunning", "\"sent\":true,\"code\":2,\"sim\":\"running\""));
  std::vector<Bytes> want = {OpenMessage(1, "Brindlewave"),
                             EventNameMessage(kMapClientEventToSimEvent, 2, 1, "COM_RADIO_SET"),
                             TransmitMessage(3, 0, 1, 0x11830, 1, 0x10),
                             Shown(4, "Tuning COM 1 to 118.30..."),
                             EventNameMessage(kMapClientEventToSimEvent, 5, 11, "XPNDR_SET"),
                             TransmitMessage(6, 0, 11, 0x1200, 1, 0x10),
                             TransmitMessage(7, 0, 11, 0x1234, 1, 0x10),
                             TransmitMessage(8, 0, 1, 0x12150, 1, 0x10),
                             Shown(9, "Tuning COM 1 to 121.50..."),
                             EventNameMessage(kSubscribeToSystemEvent, 10, 0, "sim")};
  ASSERT_TRUE(peer_.WaitForEvents("message", want.size(), 10000)) << peer_.RawLog();
  std::vector<std::string> want_hex;
  for (const Bytes& m : want) want_hex.push_back(Hex(m));
  EXPECT_EQ(Messages(), want_hex);

  // Both at once: each gets its own answers in its order; the name mapped
  // already is only transmitted.
  std::string a_burst;
  std::string b_burst;
  for (int i = 0; i < 20; ++i) {
    a_burst += "Event XPNDR_SET " + std::to_string(1000 + i) + "\n";
    b_burst += "Event XPNDR_SET " + std::to_string(2000 + i) + "\n";
  }
  ASSERT_TRUE(a->Send(a_burst));
  ASSERT_TRUE(b->Send(b_burst));
  for (int i = 0; i < 20; ++i) {
    Expect(a.get(), Answer(3 + i, "Event"));
    Expect(b.get(), Answer(4 + i, "Event"));
  }
  ASSERT_TRUE(peer_.WaitForEvents("message", want.size() + 40, 10000)) << peer_.RawLog();
  EXPECT_EQ(peer_.Events("message").size(), want.size() + 40);
  EXPECT_EQ(peer_.Events("session_start").size(), 1u);
}

// Watch over the hub: a name watched by two clients is subscribed once and
// each of them gets its lines; a client that watches nothing hears nothing.
// Then the simulator stops and starts: the watching clients are told "lost"
// and "open" and hear the name again, subscribed by the hub itself; the third
// client's command meanwhile is answered "no connection".
TEST_F(HubProcessTest, WatchLinesReachTheWatchingClientsAndOutliveARestart) {
  std::unique_ptr<PeerProcess> peer(new PeerProcess());
  ASSERT_TRUE(StartPeer(peer.get(), {"--system-event", "Pause=1@300", "--system-event-every", "300"}));
  HubProcess hub;
  ASSERT_TRUE(StartHub(&hub, {"--port", "0", "--pipe", pipe_name_}));
  std::unique_ptr<LineClient> a = LineClient::Pipe(hub.pipe_path());
  std::unique_ptr<LineClient> b = LineClient::Tcp(hub.port());
  std::unique_ptr<LineClient> c = LineClient::Tcp(hub.port());
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(a->Send("Watch Pause\n"));
  Expect(a.get(), Answer(1, "Watch"));
  ASSERT_TRUE(b->Send("Watch Pause\n"));
  Expect(b.get(), Answer(1, "Watch"));
  // Every 300 ms a record with data one higher: both hear the same ones.
  std::string heard_a;
  std::string heard_b;
  Expect(a.get(), "{\"watch\":\"Pause\",\"data\":1}");
  ASSERT_EQ(a->NextLine(kAnswerMs, &heard_a), ReadResult::Data);
  do {
    ASSERT_EQ(b->NextLine(kAnswerMs, &heard_b), ReadResult::Data);
  } while (heard_b != heard_a);
  ASSERT_TRUE(c->Send("com1 11830 118.30\n"));
  Expect(c.get(), Answer(1, "com1"));
  size_t subscriptions = 0;
  for (const Fields& line : peer->Events("message")) subscriptions += Field(line, "type") == "SubscribeToSystemEvent";
  EXPECT_EQ(subscriptions, 1u);

  peer.reset();  // the simulator goes away
  for (LineClient* watcher : {a.get(), b.get()}) {
    std::string line;
    do {
      ASSERT_EQ(watcher->NextLine(kAnswerMs, &line), ReadResult::Data);
    } while (line.rfind("{\"watch\"", 0) == 0);
    EXPECT_EQ(line, "{\"connection\":\"lost\"}");
  }
  ASSERT_TRUE(c->Send("com1 12150 121.50\n"));
  Expect(c.get(), Answer(2, "com1", "\"sent\":false,\"code\":0,\"error\":\"no connection\""));

  peer.reset(new PeerProcess());
  ASSERT_TRUE(StartPeer(peer.get(), {"--system-event", "Pause=7"}));
  for (LineClient* watcher : {a.get(), b.get()}) {
    Expect(watcher, "{\"connection\":\"open\"}");
    Expect(watcher, "{\"watch\":\"Pause\",\"data\":7}");
  }
  // The client that watches nothing heard none of it.
  std::string extra;
  EXPECT_EQ(c->NextLine(500, &extra), ReadResult::Timeout) << extra;
}

TEST_F(HubProcessTest, AWebRequestSendsNothingToTheSimulator) {
  ASSERT_TRUE(StartPeer());
  HubProcess hub;
  ASSERT_TRUE(StartHub(&hub, {"--port", "0", "--pipe", pipe_name_}));
  for (const char* request : {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n"
                              "com1 11830 118.30\r\nEvent XPNDR_SET 1\r\n",
                              "Host: 127.0.0.1\r\n\r\ncom1 11830 118.30\r\n"}) {
    std::unique_ptr<LineClient> web = LineClient::Tcp(hub.port());
    ASSERT_TRUE(web);
    ASSERT_TRUE(web->Send(request));
    size_t answered = 99;
    EXPECT_EQ(web->WaitClosed(kAnswerMs, &answered), ReadResult::Closed);
    EXPECT_EQ(answered, 0u);
  }
  EXPECT_TRUE(hub.WaitForText("\"why\":\"refused: looks like HTTP\"", kAnswerMs)) << hub.Errors();
  // The next client's command is the first thing the simulator hears.
  std::unique_ptr<LineClient> panel = LineClient::Pipe(hub.pipe_path());
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->Send("vor1 270\n"));
  Expect(panel.get(), Answer(1, "vor1"));
  const std::vector<Bytes> want = {
      OpenMessage(1, "Brindlewave"), EventNameMessage(kMapClientEventToSimEvent, 2, 5, "VOR1_SET"),
      TransmitMessage(3, 0, 5, 270, 1, 0x10), Shown(4, "Course on VOR 1 will be set to 270")};
  ASSERT_TRUE(peer_.WaitForEvents("message", want.size(), 10000)) << peer_.RawLog();
  Sleep(300);
  std::vector<std::string> want_hex;
  for (const Bytes& m : want) want_hex.push_back(Hex(m));
  EXPECT_EQ(Messages(), want_hex);
}

TEST_F(HubProcessTest, ASecondHubOnTheSamePortOrPipeExitsWithOne) {
  HubProcess first;
  ASSERT_TRUE(StartHub(&first, {"--port", "0", "--pipe", pipe_name_}));
  const std::vector<std::vector<std::string>> seconds = {
      {"--port", std::to_string(first.port()), "--no-pipe"},
      {"--no-tcp", "--pipe", pipe_name_},
  };
  for (const auto& args : seconds) {
    HubProcess second;
    ASSERT_TRUE(second.Start(e2e_test::ProgramBesideTest("brindlewave-direct.exe"), args, folder_.path()));
    DWORD exit_code = 99;
    ASSERT_TRUE(second.WaitExit(kAnswerMs, &exit_code)) << args[0];
    EXPECT_EQ(exit_code, 1u) << args[0];
    EXPECT_TRUE(second.WaitForText("is in use (another hub?)", kAnswerMs)) << second.Errors();
  }
  // The first still serves.
  std::unique_ptr<LineClient> client = LineClient::Pipe(first.pipe_path());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->Send("a b c d\n"));
  Expect(client.get(), Answer(1, "a", "\"sent\":false,\"code\":0,\"error\":\"line refused: more than three words\""));
}

struct StopCase {
  const char* name;
  DWORD event;
};
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class HubStop : public HubProcessTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HubStop, WithClientsConnectedEndsWithinTheBound) {
  ASSERT_TRUE(StartPeer());
  const std::string signal_name = UniqueName("bw-hub-control");
  HANDLE signal = CreateEventA(nullptr, TRUE, FALSE, signal_name.c_str());
  ASSERT_NE(signal, nullptr);
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_EVENT", signal_name.c_str());
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_TYPE", std::to_string(GetParam().event).c_str());
  HubProcess hub;
  const bool started = StartHub(&hub, {"--port", "0", "--pipe", pipe_name_});
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_EVENT", nullptr);
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_TYPE", nullptr);
  ASSERT_TRUE(started);
  std::unique_ptr<LineClient> a = LineClient::Pipe(hub.pipe_path());
  std::unique_ptr<LineClient> b = LineClient::Tcp(hub.port());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Send("com1 11830 118.30\n"));
  Expect(a.get(), Answer(1, "com1"));
  ASSERT_TRUE(b->Send("com1 12150\n"));  // half of another line: nothing waits for it

  const DWORD start = GetTickCount();
  SetEvent(signal);
  DWORD exit_code = 99;
  ASSERT_TRUE(hub.WaitExit(kStopBoundMs, &exit_code)) << "the hub did not end";
  EXPECT_LT(GetTickCount() - start, kStopBoundMs);
  EXPECT_EQ(exit_code, 0u);
  size_t more = 99;
  EXPECT_EQ(a->WaitClosed(kAnswerMs, &more), ReadResult::Closed);
  EXPECT_EQ(more, 0u);
  EXPECT_EQ(b->WaitClosed(kAnswerMs), ReadResult::Closed);
  // The simulator connection was closed, not cut.
  EXPECT_TRUE(peer_.WaitForEvents("session_end", 1, 10000)) << peer_.RawLog();
  CloseHandle(signal);
}

INSTANTIATE_TEST_SUITE_P(Events, HubStop,
                         ::testing::Values(StopCase{"CtrlC", CTRL_C_EVENT}, StopCase{"CtrlBreak", CTRL_BREAK_EVENT},
                                           StopCase{"ConsoleClose", CTRL_CLOSE_EVENT}),
                         [](const ::testing::TestParamInfo<StopCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(HubProcessTest, TheWindowlessTwinStopsAtItsNamedEvent) {
  HubProcess hub;
  ASSERT_TRUE(StartHub(&hub, {"--port", "0", "--pipe", pipe_name_}, "brindlewave-directw.exe"));
  std::unique_ptr<LineClient> client = LineClient::Tcp(hub.port());
  ASSERT_TRUE(client);
  const std::string name = "Local\\Brindlewave-hub-stop-" + std::to_string(hub.process_id());
  EXPECT_NE(hub.Errors().find("\"stop_event\":\"Local\\\\Brindlewave-hub-stop-" + std::to_string(hub.process_id())),
            std::string::npos)
      << hub.Errors();
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
  ASSERT_NE(stop, nullptr) << name;
  SetEvent(stop);
  CloseHandle(stop);
  DWORD exit_code = 99;
  ASSERT_TRUE(hub.WaitExit(kStopBoundMs, &exit_code));
  EXPECT_EQ(exit_code, 0u);
  EXPECT_EQ(client->WaitClosed(kAnswerMs), ReadResult::Closed);
}

}  // namespace
}  // namespace hub_test
