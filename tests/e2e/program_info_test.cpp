// --help, -h, /? and --version as the only argument of brindlewave-direct and
// its windowless twin: the usage or the version on standard output, exit code
// 0 at once, and nothing opened: the simulator on the default pipe sees no
// connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_runs.h"
#include "direct_run.h"
#include "product_version.h"
#include "tests/support/captured_run.h"
#include "tests/support/peer_process.h"

namespace e2e_test {
namespace {

using test_support::CapturedRun;

// Nothing waits in these runs; the bound is room for a loaded machine and
// stays under the one-command run's own 5 s wait.
constexpr DWORD kRunBoundMs = 4500;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ProgramInfo : public E2eTest {};

TEST_F(ProgramInfo, HelpAndVersionPrintAndExitWithoutOpeningAnything) {
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--sim-state", "running", "--no-tcp", "--timeout-ms", "60000"})) << peer.RawLog();
  for (const char* program : {"brindlewave-direct", "brindlewave-directw"}) {
    const std::string exe = ProgramBesideTest((std::string(program) + ".exe").c_str());
    for (const char* word : {"--help", "-h", "/?"}) {
      CapturedRun run;
      ASSERT_TRUE(test_support::RunCaptured(exe, word, 20000, &run)) << exe;
      ASSERT_TRUE(run.finished) << program << " " << word;
      EXPECT_EQ(run.exit_code, 0u) << program << " " << word;
      EXPECT_LT(run.elapsed_ms, kRunBoundMs) << program << " " << word;
      EXPECT_EQ(run.output.rfind(std::string("Usage: ") + program + " COMMAND [VALUE [SHOWN]]\r\n", 0), 0u)
          << program << " " << word << ":\n"
          << run.output;
      for (const char* part : {"--session", "--serve [--port N]", "SimRunning", "LoadFlightPlan PATH",
                               "Event NAME [VALUE]", "WaitFor NAME [MS]", "Watch NAME", "Exit codes:", "README.txt"}) {
        EXPECT_TRUE(Has(run.output, part)) << program << " " << word << " lacks " << part;
      }
    }
    CapturedRun run;
    ASSERT_TRUE(test_support::RunCaptured(exe, "--version", 20000, &run)) << exe;
    ASSERT_TRUE(run.finished) << program;
    EXPECT_EQ(run.exit_code, 0u) << program;
    EXPECT_EQ(run.output, std::string(program) + " " + BW_PRODUCT_VERSION + "\r\n");
  }
  // Each run has ended: a connection it made would have been seen.
  EXPECT_TRUE(peer.Events("session_start").empty()) << peer.RawLog();
}

// A refused command line ends with its exit code and opens nothing; the
// console programs say why in one line on standard error, the twins stay
// silent.
TEST_F(ProgramInfo, RefusalsSayWhyInOneLineInTheConsoleProgramsOnly) {
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--sim-state", "running", "--no-tcp", "--timeout-ms", "60000"})) << peer.RawLog();
  struct Case {
    const char* tail;
    DWORD exit_code;
    const char* why;
  };
  const Case cases[] = {
      {"Event \"COM RADIO SET\" 1", 2,
       "refused: Event: event name must be 1 to 255 bytes of printable ASCII without blanks"},
      {"Event COM_RADIO_SET 1.5", 2, "refused: Event: event value must be"},
      {"WaitFor FlightLoaded 0", 2, "refused: WaitFor: wait time must be 1 to 86400000 milliseconds"},
      {"Watch Pause 100", 2, "refused: Watch: watch takes one event name and nothing more"},
      {"com1 11830 118.30 extra", 0, "refused: more than three arguments after the program"},
  };
  for (const char* program : {"brindlewave-direct", "brindlewave-directw", "brindlewave-dll", "brindlewave-dllw"}) {
    const std::string exe = ProgramBesideTest((std::string(program) + ".exe").c_str());
    const bool twin = program[std::string(program).size() - 1] == 'w';
    for (const Case& c : cases) {
      CapturedRun run;
      ASSERT_TRUE(test_support::RunCaptured(exe, c.tail, 20000, &run)) << exe;
      ASSERT_TRUE(run.finished) << program << " " << c.tail;
      EXPECT_EQ(run.exit_code, c.exit_code) << program << " " << c.tail;
      EXPECT_EQ(run.output, "") << program << " " << c.tail;
      if (twin) {
        EXPECT_EQ(run.errors, "") << program << " " << c.tail;
      } else {
        EXPECT_EQ(run.errors.rfind(std::string(program) + ": " + c.why, 0), 0u)
            << program << " " << c.tail << ": " << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      }
    }
  }
  EXPECT_TRUE(peer.Events("session_start").empty()) << peer.RawLog();
}

TEST_F(ProgramInfo, AWindowlessTwinWithoutStandardOutputStillExitsWithZero) {
  test_support::ScratchFolder folder("bw-e2e-info");
  ASSERT_TRUE(folder.created());
  test_support::PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--sim-state", "running", "--no-tcp", "--timeout-ms", "60000"})) << peer.RawLog();
  for (const char* word : {"--help", "--version"}) {
    DirectRun run;
    ASSERT_TRUE(run.Start({word}, folder.path(), "brindlewave-directw.exe"));
    std::vector<DirectRun*> runs = {&run};
    WaitAll(runs, 20000);
    ASSERT_TRUE(run.finished()) << word;
    EXPECT_EQ(run.exit_code(), 0u) << word;
    EXPECT_LT(run.elapsed_ms(), kRunBoundMs) << word;
  }
  EXPECT_TRUE(peer.Events("session_start").empty()) << peer.RawLog();
}

}  // namespace
}  // namespace e2e_test
