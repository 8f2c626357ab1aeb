// Every answer the simulator can give to the doctor's "sim" question, from a
// stand-in on a pipe of the test's own: the report's "sim" field, the state's
// number, the exit code and the advice.
#include "doctor_environment.h"
#include "tests/support/peer_process.h"

namespace doctor_test {
namespace {

using nlohmann::json;

struct SimCase {
  const char* name;
  std::vector<std::string> peer_args;
  const char* script;  // reply rules; "" for none
  bool probe;
  DWORD exit_code;
  const char* sim;     // nullptr: null
  int sim_data;        // -1: null
  const char* advice;  // "" when no problem about the simulator is expected
  bool waits_whole_window;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SimCase& c, std::ostream* out) { *out << c.name; }

// A "sim" event record with data 5: size 24, version 11, record id 4,
// group 0, the subscription's event id, data.
constexpr char kStateFive[] =
    "on SubscribeToSystemEvent send 18000000 0b000000 04000000 00000000 {event_id} 05000000\n";

// clang-format off
const SimCase kSimCases[] = {
  {"Running", {"--sim-state", "running"}, "", true, 0, "running", 1, "", false},
  {"Stopped", {"--sim-state", "stopped"}, "", true, 1, "stopped", 0, "start or unpause a flight", false},
  {"NoAnswer", {"--sim-state", "none"}, "", true, 1, "no answer", -1,
   "did not answer the \"sim\" subscription within 2000 ms", true},
  {"OtherState", {"--sim-state", "none"}, kStateFive, true, 0, "running", 5, "", false},
  {"QuitBeforeAnswer", {"--sim-state", "running", "--quit-record", "before"}, "", true, 1, "stopped", -1,
   "shutting down", false},
  {"ClosedInsteadOfAnswer", {"--sim-state", "none"}, "on SubscribeToSystemEvent close\n", true, 1,
   "no answer", -1, "the connection ended before the simulator answered", false},
  {"NotAsked", {"--sim-state", "running"}, "", false, 1, nullptr, -1, "", false},
};
// clang-format on

class DoctorSimTest : public DoctorEnvironment, public ::testing::WithParamInterface<SimCase> {};

TEST_P(DoctorSimTest, ReportsTheAnswer) {
  const SimCase& c = GetParam();
  const std::string pipe_name = test_support::UniquePipeName("doctor-sim");
  std::vector<std::string> peer_args = {"--no-tcp", "--pipe-name",  pipe_name, "--max-sessions",
                                        "1",        "--timeout-ms", "30000"};
  peer_args.insert(peer_args.end(), c.peer_args.begin(), c.peer_args.end());
  std::string script_path;
  if (c.script[0] != '\0') {
    script_path = test_support::WriteTempFile("doctor-script", c.script);
    peer_args.insert(peer_args.end(), {"--script", script_path});
  }
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start(peer_args)) << peer.RawLog();
  WriteConfig(halyard::ConfigLocation::CurrentDirectory, "[Halyard]\r\nPort=" + pipe_name + "\r\n");

  DoctorRun run;
  std::vector<std::string> args;
  if (!c.probe) args.push_back("--no-probe");
  RunJson(args, &run);
  if (!script_path.empty()) DeleteFileA(script_path.c_str());
  const json& report = run.json;

  EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
  EXPECT_TRUE(report.at("connected").get<bool>());
  if (c.sim == nullptr) {
    EXPECT_TRUE(report.at("sim").is_null()) << run.out;
  } else {
    EXPECT_EQ(report.at("sim").get<std::string>(), c.sim) << run.out;
  }
  if (c.sim_data < 0) {
    EXPECT_TRUE(report.at("sim_data").is_null()) << run.out;
  } else {
    ASSERT_TRUE(report.at("sim_data").is_number()) << run.out;
    EXPECT_EQ(report.at("sim_data").get<double>(), c.sim_data);
  }
  // Only a quit record says "stopped" with sim_quit.
  EXPECT_EQ(report.at("sim_quit").get<bool>(), std::string(c.name) == "QuitBeforeAnswer") << run.out;
  // The time to the answer comes with every answer, and only then.
  const bool answered = c.sim != nullptr && std::string(c.sim) != "no answer";
  EXPECT_EQ(report.at("sim_ms").is_number(), answered) << run.out;
  if (c.advice[0] != '\0') {
    EXPECT_TRUE(HasProblem(report, c.advice)) << run.out;
  }
  if (c.waits_whole_window) {
    EXPECT_GE(run.elapsed_ms, 2000);
  } else {
    // An answer, a close or no question ends the wait at once.
    EXPECT_LT(run.elapsed_ms, 2000 + 1500);
  }

  DWORD peer_exit = 0;
  EXPECT_TRUE(peer.WaitExit(10000, &peer_exit)) << "the doctor did not close its connection";
  // Without the question the doctor only connects: it sends nothing at all.
  if (!c.probe) {
    EXPECT_TRUE(peer.Events("message").empty()) << peer.RawLog();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, DoctorSimTest, ::testing::ValuesIn(kSimCases),
                         [](const ::testing::TestParamInfo<SimCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace doctor_test
