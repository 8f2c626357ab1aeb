// brindlewave-doctor against the stand-in simulator over each transport the
// configuration can lead to, and with nobody there: every attempt of the Open
// sequence listed in order, the exit code, and what the stand-in received.
#include <stdio.h>

#include <numeric>

#include "tests/support/full_accept_queue.h"
#include "tests/support/loopback_server.h"
#include "client/core/config.h"
#include "doctor_environment.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_paths.h"

namespace doctor_test {
namespace {

using halyard::ConfigLocation;
using nlohmann::json;

constexpr char kDefaultPipe[] = "\\\\.\\pipe\\Marrow Skyvault\\Halyard";

enum class Served { DefaultPipe, NamedPipe, IPv6, IPv4 };

struct TransportCase {
  const char* name;
  Served served;
};

// Test names and failure messages show the case by its name.
void PrintTo(const TransportCase& c, std::ostream* out) { *out << c.name; }

class DoctorTransportTest : public DoctorEnvironment, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(DoctorTransportTest, ReachesTheSimulatorAsConfiguredAndAsksIt) {
  const Served served = GetParam().served;
  const std::string pipe_name = test_support::UniquePipeName("doctor");
  std::vector<std::string> peer_args = {"--max-sessions", "1", "--timeout-ms", "30000"};
  switch (served) {
    case Served::DefaultPipe:
      peer_args.push_back("--no-tcp");
      break;
    case Served::NamedPipe:
      peer_args.insert(peer_args.end(), {"--no-tcp", "--pipe-name", pipe_name});
      break;
    case Served::IPv6:
      peer_args.insert(peer_args.end(), {"--no-pipe", "--no-tcp4"});
      break;
    case Served::IPv4:
      peer_args.insert(peer_args.end(), {"--no-pipe", "--no-tcp6"});
      break;
  }
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start(peer_args)) << peer.RawLog();

  std::string config;
  std::string expected;
  switch (served) {
    case Served::DefaultPipe:
      expected = std::string("pipe ") + kDefaultPipe + " connected 0";
      break;
    case Served::NamedPipe:
      config = "[Halyard]\r\nPort=" + pipe_name + "\r\n";
      expected = "pipe \\\\.\\pipe\\" + pipe_name + " connected 0";
      break;
    case Served::IPv6:
      config = "[Halyard]\r\nProtocol=IPv6\r\nAddress=::1\r\nPort=" + std::to_string(peer.tcp6_port()) + "\r\n";
      expected = "ipv6 [::1]:" + std::to_string(peer.tcp6_port()) + " connected 0";
      break;
    case Served::IPv4:
      config = "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + std::to_string(peer.tcp4_port()) + "\r\n";
      expected = "ipv4 127.0.0.1:" + std::to_string(peer.tcp4_port()) + " connected 0";
      break;
  }
  if (!config.empty()) WriteConfig(ConfigLocation::CurrentDirectory, config);

  DoctorRun run;
  RunJson({}, &run);
  const json& report = run.json;
  EXPECT_EQ(run.exit_code, 0u) << run.out;
  EXPECT_EQ(AttemptLines(report), std::vector<std::string>{expected});
  ExpectAttemptFields(report);
  EXPECT_TRUE(report.at("connected").get<bool>());
  EXPECT_EQ(report.at("sim").get<std::string>(), "running");
  ASSERT_TRUE(report.at("sim_ms").is_number());
  EXPECT_LT(report.at("sim_ms").get<double>(), 2000);
  EXPECT_TRUE(report.at("problems").is_array());

  // The stand-in saw an Open, the "sim" subscription, and the end of the
  // session: it stops after its one session.
  DWORD peer_exit = 0;
  EXPECT_TRUE(peer.WaitExit(10000, &peer_exit)) << "the doctor did not close its connection";
  std::vector<std::string> received;
  for (const test_support::Fields& line : peer.Events("message")) {
    received.push_back(test_support::Field(line, "type") + " " + test_support::Field(line, "client_name") +
                       test_support::Field(line, "system_event_name"));
  }
  EXPECT_EQ(received, (std::vector<std::string>{"Open Brindlewave Doctor", "SubscribeToSystemEvent sim"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, DoctorTransportTest,
                         ::testing::Values(TransportCase{"DefaultPipe", Served::DefaultPipe},
                                           TransportCase{"ConfiguredPipe", Served::NamedPipe},
                                           TransportCase{"IPv6", Served::IPv6}, TransportCase{"IPv4", Served::IPv4}),
                         [](const ::testing::TestParamInfo<TransportCase>& param_info) {
                           return param_info.param.name;
                         });

// The client prints a line of its own when a pipe channel's events cannot be
// made; with --json that line must not land in the report.
TEST_F(DoctorEnvironment, JsonReportStaysJsonWhenTheClientPrintsALine) {
  const std::string pipe_name = test_support::UniquePipeName("doctor-events");
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--max-sessions", "1", "--timeout-ms", "30000", "--no-tcp", "--pipe-name", pipe_name}))
      << peer.RawLog();
  WriteConfig(ConfigLocation::CurrentDirectory, "[Halyard]\r\nPort=" + pipe_name + "\r\n");

  DoctorRun run;
  // RunDoctor fails the run when standard output does not parse as JSON.
  ASSERT_TRUE(
      RunDoctor({"--json", "--no-probe"}, folder(), &run, test_support::BesideTestProgram("doctor_without_events.exe")))
      << run.err;
  EXPECT_EQ(run.exit_code, 1u) << run.out << run.err;
  ASSERT_TRUE(run.json.is_object()) << run.out;
  EXPECT_TRUE(run.json.at("connected").get<bool>());
  EXPECT_EQ(run.err, "CreateEvent failed with 1450.\r\nCreateEvent failed with 1450.\r\n");
}

// Nobody serves anything: what was tried, and what to try.
struct NobodyCase {
  const char* name;
  const char* config;       // Halyard.cfg of the working folder; "" for none
  bool register_ports;      // ports on which nothing listens
  const char* attempts[4];  // with {ipv6} and {ipv4} for the registered ports
  const char* advice;
};

// Test names and failure messages show the case by its name.
void PrintTo(const NobodyCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const NobodyCase kNobodyCases[] = {
  {"NoConfigurationNoPorts", "", false,
   {"pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2", "ipv6 [::1], no port skipped 0",
    "ipv4 127.0.0.1, no port skipped 0", "pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2"},
   "start the simulator"},
  {"RegisteredPortsNobodyListens", "", true,
   {"pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2", "ipv6 [::1]:{ipv6} failed 10061",
    "ipv4 127.0.0.1:{ipv4} failed 10061", "pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2"},
   "start the simulator"},
  {"ConfiguredPipeNobodyServes", "[Halyard]\r\nPort=doctor-nobody-serves-this\r\n", false,
   {"pipe \\\\.\\pipe\\doctor-nobody-serves-this failed 2", "ipv6 [::1], no port skipped 0",
    "ipv4 127.0.0.1, no port skipped 0", "pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2"},
   "Port names a pipe that nobody serves"},
  {"IPv4WithEmptyAddressHasNoFallback", "[Halyard]\r\nProtocol=IPv4\r\nPort={ipv4}\r\n", false,
   {"ipv4 :{ipv4} failed *", nullptr, nullptr, nullptr},
   "own IPv4 addresses, which leave out loopback"},
  // The first TCP step takes no registered port: only a fallback would.
  {"IPv4LoopbackWithoutPortRegisteredPorts", "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\n", true,
   {"ipv4 127.0.0.1, no port skipped 0", "pipe \\\\.\\pipe\\Marrow Skyvault\\Halyard failed 2", nullptr, nullptr},
   "set Port={ipv4} (the port the simulator registered as Halyard_Port_IPv4)"},
  // A comment after the value: the address holds ':' and is refused at once.
  {"CommentAfterAddress", "[Halyard]\r\nAddress=   ; TCP: host\r\n", false,
   {"pipe \\\\; TCP: host\\pipe\\Marrow Skyvault\\Halyard failed 123", nullptr, nullptr, nullptr},
   "a ';' after a value does not start a comment"},
};
// clang-format on

std::string Expand(std::string text, uint16_t ipv4, uint16_t ipv6) {
  const struct {
    const char* key;
    uint16_t port;
  } fields[] = {{"{ipv4}", ipv4}, {"{ipv6}", ipv6}};
  for (const auto& field : fields) {
    for (size_t at = text.find(field.key); at != std::string::npos; at = text.find(field.key)) {
      text.replace(at, strlen(field.key), std::to_string(field.port));
    }
  }
  return text;
}

class DoctorNobodyTest : public DoctorEnvironment, public ::testing::WithParamInterface<NobodyCase> {};

TEST_P(DoctorNobodyTest, ListsEveryAttemptAndExitsTwo) {
  const NobodyCase& c = GetParam();
  const uint16_t ipv4 = test_support::UnusedTcpPort();
  const uint16_t ipv6 = test_support::UnusedTcpPort();
  ASSERT_NE(ipv4, 0);
  ASSERT_NE(ipv6, 0);
  if (c.register_ports) {
    RegisterPort(halyard::kRegisteredPortIPv4, std::to_string(ipv4));
    RegisterPort(halyard::kRegisteredPortIPv6, std::to_string(ipv6));
  }
  if (c.config[0] != '\0') WriteConfig(ConfigLocation::CurrentDirectory, Expand(c.config, ipv4, ipv6));

  DoctorRun run;
  RunJson({}, &run);
  const json& report = run.json;
  EXPECT_EQ(run.exit_code, 2u) << run.out;
  EXPECT_FALSE(report.at("connected").get<bool>());
  EXPECT_TRUE(report.at("sim").is_null());
  ExpectAttemptFields(report);

  std::vector<std::string> seen = AttemptLines(report);
  std::vector<std::string> expected;
  for (const char* line : c.attempts) {
    if (line == nullptr) continue;
    expected.push_back(Expand(line, ipv4, ipv6));
    // "*": any error number (how an empty address resolves is the system's).
    const size_t i = expected.size() - 1;
    if (expected[i].back() == '*' && i < seen.size()) {
      expected[i].pop_back();
      seen[i] = seen[i].substr(0, expected[i].size());
    }
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(HasProblem(report, Expand(c.advice, ipv4, ipv6))) << run.out;

  // The Open sequence's usual time: nothing waits for a time-out, and a
  // failed attempt pauses 100 ms at most (only one that opened something).
  double total = 0;
  for (const json& attempt : report.at("attempts")) total += attempt.at("ms").get<double>();
  EXPECT_LT(total, 3000) << run.out;
  EXPECT_LT(run.elapsed_ms, 15000);
}

INSTANTIATE_TEST_SUITE_P(Cases, DoctorNobodyTest, ::testing::ValuesIn(kNobodyCases),
                         [](const ::testing::TestParamInfo<NobodyCase>& param_info) { return param_info.param.name; });

TEST_F(DoctorEnvironment, TextReportEndsEachProblemWithOneLineToTry) {
  DoctorRun run;
  ASSERT_TRUE(RunDoctor({}, folder(), &run));
  EXPECT_EQ(run.exit_code, 2u);
  for (const char* heading : {"Configuration:", "Registered ports:", "Attempts of the Open sequence", "Simulator",
                              "Halyard.dll for brindlewave-dll", "Problems"}) {
    EXPECT_NE(run.out.find(heading), std::string::npos) << heading << " missing in\n" << run.out;
  }
  // Every problem line ("  * ") is followed by exactly one "    Try: " line.
  size_t problems = 0;
  size_t at = 0;
  while ((at = run.out.find("\n  * ", at)) != std::string::npos) {
    ++problems;
    const size_t next = run.out.find('\n', at + 1);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(run.out.compare(next + 1, 9, "    Try: "), 0) << run.out.substr(at, 200);
    at = next;
  }
  EXPECT_GE(problems, 1u) << run.out;
  EXPECT_NE(run.out.find("start the simulator"), std::string::npos) << run.out;
}

// A port whose listener never takes the connection: the attempt's outcome is
// the connect's bound, not the system's text for a time-out.
TEST_F(DoctorEnvironment, APortThatNeverAnswersShowsTheBound) {
  test_support::FullAcceptQueue queue(AF_INET);
  ASSERT_TRUE(queue.full());
  WriteConfig(ConfigLocation::CurrentDirectory,
              "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + queue.port() + "\r\n");
  DoctorRun run;
  RunJson({}, &run);
  EXPECT_EQ(run.exit_code, 2u) << run.out;
  const nlohmann::json& attempts = run.json.at("attempts");
  ASSERT_FALSE(attempts.empty()) << run.out;
  EXPECT_EQ(AttemptLine(attempts[0]), "ipv4 127.0.0.1:" + queue.port() + " failed 10060");
  EXPECT_EQ(attempts.at(0).at("message").get<std::string>(), "no answer within 500 ms");
  // Not "nothing listens", which a refusal proves; and on this machine no
  // firewall is to blame (Windows 7 answers a closed loopback port so late).
  std::string problems;
  for (const nlohmann::json& problem : run.json.at("problems")) problems += problem.at("problem").get<std::string>();
  EXPECT_NE(problems.find("nothing answered on this machine's port " + queue.port() +
                          ": the simulator is not running, or not listening there"),
            std::string::npos)
      << problems;
  EXPECT_EQ(problems.find("firewall"), std::string::npos) << problems;
}

}  // namespace
}  // namespace doctor_test
