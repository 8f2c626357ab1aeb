// The command line: help, bad flags and scripts (exit 2 with a message),
// and runtime failures (exit 1).
#include "peer_test_base.h"

namespace peer_test {
namespace {

// One command line that must be refused, with a fragment of the expected error so that the rest of
// the wording can change.
struct BadArgsCase {
  const char* label;
  std::vector<std::string> args;
  const char* message;  // part of what standard error must say
};

// Test names show the label, not the bytes of the case.
void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.label; }

class BadArgsTest : public ::testing::TestWithParam<BadArgsCase> {};

TEST_P(BadArgsTest, RejectedWithMessageAndExitCode2) {
  const BadArgsCase& c = GetParam();
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured(c.args));
  // A start value that matches none of the exit codes checked here, so a code that was never
  // filled in cannot pass.
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 2u);
  const std::string errors = peer.CapturedErrors();
  EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  // Each refusal must also point the user to --help, and must leave standard output empty so that
  // a caller reading it sees no partial result.
  EXPECT_NE(errors.find("--help"), std::string::npos) << errors;
  EXPECT_EQ(peer.CapturedOutput(), "");
}

// Every message of the parser is checked in process (parsers_test.cpp); here
// one of each way to fail reaches standard error with exit code 2.
INSTANTIATE_TEST_SUITE_P(
    Flags, BadArgsTest,
    ::testing::Values(BadArgsCase{"unknown_flag", {"--bogus"}, "unknown option \"--bogus\""},
                      BadArgsCase{"not_a_number", {"--max-sessions", "two"}, "--max-sessions: \"two\" is not a number"},
                      BadArgsCase{"nothing_to_listen_on", {"--no-pipe", "--no-tcp"}, "nothing to listen on"}),
    [](const ::testing::TestParamInfo<BadArgsCase>& p) { return std::string(p.param.label); });

TEST(CommandLineTest, BadScriptIsRejectedWithItsLineNumber) {
  // The first rule is valid, which proves that the reported number is counted and not fixed at 1.
  // The space before the second "on" is allowed, so the error has to be about the word Banana.
  const std::string script = WriteTempFile("bad-script", "on Open send 0c00\non Banana send 00\n");
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured({"--script", script}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_NE(peer.CapturedErrors().find("line 2: \"Banana\" is not a message type"), std::string::npos)
      << peer.CapturedErrors();
  DeleteFileA(script.c_str());
}

TEST(CommandLineTest, MissingScriptIsRejected) {
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured({"--script", "C:\\no such folder\\script.txt"}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  // A script that cannot be read counts as a bad argument, exit code 2, unlike a log that cannot
  // be written, which gives 1.
  EXPECT_EQ(code, 2u);
  EXPECT_NE(peer.CapturedErrors().find("cannot read the script"), std::string::npos);
}

TEST(CommandLineTest, HelpDescribesOptionsAndExitCodes) {
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured({"--help"}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  // Help that was asked for is a success: code 0, text on standard output and nothing on standard
  // error.
  EXPECT_EQ(code, 0u);
  const std::string out = peer.CapturedOutput();
  // Looks for fragments instead of the full text, so the help can be reworded, but renaming one of
  // these options means changing this list.
  for (const char* part :
       {"Usage: halyard-peer", "--pipe-name", "--register-ports", "--sim-state", "--close-after-bytes", "--flood",
        "--stop-reading", "--timeout-ms", "Exit codes:", "on EVENT send HEX"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(peer.CapturedErrors(), "");
}

TEST(CommandLineTest, PipeNameInUseIsARuntimeFailure) {
  const std::string name = UniquePipeName("taken");
  PeerProcess first;
  // The first peer has to hold the pipe until the second has failed. Its 30 second timeout is
  // longer than the 15 second wait below, so it does not give the name up early.
  ASSERT_TRUE(first.Start({"--pipe-name", name, "--no-tcp", "--timeout-ms", "30000"}));
  PeerProcess second;
  ASSERT_TRUE(second.StartCaptured({"--pipe-name", name, "--no-tcp", "--timeout-ms", "30000"}));
  DWORD code = 99;
  // Waits half as long as the second peer's own timeout, so an exit seen here comes from the
  // failed pipe and not from running out of time.
  ASSERT_TRUE(second.WaitExit(15000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_NE(second.CapturedErrors().find("cannot create the pipe"), std::string::npos) << second.CapturedErrors();
}

TEST(CommandLineTest, TcpPortInUseIsARuntimeFailure) {
  PeerProcess first;
  ASSERT_TRUE(first.Start({"--no-pipe", "--no-tcp6", "--timeout-ms", "30000"}));
  // Port 0 asks the system for a free port, so passing it on would let the second peer start
  // without a clash.
  ASSERT_NE(first.tcp4_port(), 0);
  PeerProcess second;
  // Takes the port the first peer reported instead of a fixed number, which another program might
  // be using.
  ASSERT_TRUE(second.StartCaptured({"--no-pipe", "--no-tcp6", "--tcp4-port", std::to_string(first.tcp4_port())}));
  DWORD code = 99;
  ASSERT_TRUE(second.WaitExit(15000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_NE(second.CapturedErrors().find("cannot listen on port"), std::string::npos) << second.CapturedErrors();
}

TEST(CommandLineTest, UnwritableLogIsARuntimeFailure) {
  PeerProcess peer;
  // The pipe stays enabled, so the peer has something to listen on and the log path is the one
  // thing wrong.
  ASSERT_TRUE(peer.StartCaptured({"--log", "C:\\no such folder\\peer.log", "--no-tcp"}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_NE(peer.CapturedErrors().find("cannot write the log"), std::string::npos);
}

}  // namespace
}  // namespace peer_test
