// The one quoting rule of the tests' launcher: the expected text for each kind
// of argument, and a round trip through a real child process whose C runtime
// (msvcrt.dll's parser, as in the shipped programs) splits the line back.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/command_line.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

namespace {

using test_support::QuoteArgument;

struct QuoteCase {
  const char* name;
  std::string arg;
  std::string quoted;
};

const QuoteCase kCases[] = {
    {"Plain", "com1", "com1"},
    {"Empty", "", "\"\""},
    {"Space", "a b", "\"a b\""},
    {"Tab", "a\tb", "\"a\tb\""},
    {"LineFeed", "a\nb", "\"a\nb\""},
    {"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
    {"QuoteAlone", "\"", "\"\\\"\""},
    {"TwoQuotes", "\"\"", "\"\\\"\\\"\""},
    {"QuoteAtEnd", "x\"", "\"x\\\"\""},
    // Backslashes not before a quote are plain characters.
    {"BackslashInside", "C:\\Flights\\a.flt", "C:\\Flights\\a.flt"},
    {"BackslashAtEndNoBlank", "C:\\dir\\", "C:\\dir\\"},
    {"UncPath", "\\\\server\\share", "\\\\server\\share"},
    {"BackslashesAlone", "\\\\", "\\\\"},
    // Before the closing quote a run of n backslashes becomes 2n...
    {"BackslashAtEndWithBlank", "C:\\My Flights\\", "\"C:\\My Flights\\\\\""},
    {"BackslashesInsideAndAtEnd", "a\\\\ b\\\\", "\"a\\\\ b\\\\\\\\\""},
    // ...and before a quote of the text 2n+1.
    {"BackslashBeforeQuote", "a\\\"b", "\"a\\\\\\\"b\""},
    {"TwoBackslashesBeforeQuote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"BlankAndBackslashBeforeQuote", "a \\\"", "\"a \\\\\\\"\""},
};

// A failing case shows by its name, not as bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, GivesTheExpectedText) { EXPECT_EQ(QuoteArgument(GetParam().arg), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(Cases, QuoteArgumentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QuoteCase>& p) { return std::string(p.param.name); });

TEST(CommandLineTest, QuotesTheProgramAndEachArgument) {
  EXPECT_EQ(test_support::CommandLine("C:\\Program Files\\p.exe", {"com1", "", "a b"}),
            "\"C:\\Program Files\\p.exe\" com1 \"\" \"a b\"");
  EXPECT_EQ(test_support::CommandLine("p.exe", {}), "p.exe");
}

// The arguments a child printed (argv_echo: one a line, hex), decoded.
std::vector<std::string> EchoedArguments(const std::string& output) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') continue;
    if (c == '\n') {
      args.push_back(current);
      current.clear();
    } else if (i + 1 < output.size()) {
      current.push_back(static_cast<char>(std::stoi(output.substr(i, 2), nullptr, 16)));
      ++i;
    }
  }
  return args;
}

// Runs argv_echo with the arguments; the arguments it saw in *seen.
::testing::AssertionResult Echo(const std::vector<std::string>& args, std::vector<std::string>* seen) {
  const std::string out_path = test_support::UniqueTempPath("argv-echo", ".txt");
  test_support::ChildStart start;
  start.program = test_support::BesideTestProgram("argv_echo.exe");
  start.args = args;
  start.output = test_support::InheritableFile(out_path);
  test_support::ChildProcess child;
  const bool started = child.Start(start);
  CloseHandle(start.output);
  DWORD code = 0;
  const bool ended = started && child.Wait(30000, &code);
  *seen = EchoedArguments(test_support::ReadAll(out_path));
  DeleteFileA(out_path.c_str());
  if (!started) return ::testing::AssertionFailure() << "cannot start, error " << child.start_error();
  if (!ended) return ::testing::AssertionFailure() << child.command_line() << " did not end";
  if (code != seen->size()) return ::testing::AssertionFailure() << "argc-1 " << code << ", lines " << seen->size();
  return ::testing::AssertionSuccess() << child.command_line();
}

// Every case in one command line, with a last argument after them: an
// argument that swallowed its neighbour or split in two shows as a wrong
// list.
TEST(CommandLineTest, TheChildsRuntimeSplitsTheLineBackIntoTheSameArguments) {
  std::vector<std::string> args;
  for (const QuoteCase& c : kCases) args.push_back(c.arg);
  args.push_back("last");
  std::vector<std::string> seen;
  ASSERT_TRUE(Echo(args, &seen));
  EXPECT_EQ(seen, args) << test_support::CommandLine("argv_echo.exe", args);
}

// Each case alone too, so that it also ends the line (a trailing backslash
// before the closing quote).
TEST(CommandLineTest, EachArgumentAloneComesBackAsItself) {
  for (const QuoteCase& c : kCases) {
    std::vector<std::string> seen;
    ASSERT_TRUE(Echo({c.arg}, &seen)) << c.name;
    EXPECT_EQ(seen, std::vector<std::string>{c.arg}) << c.name << ": " << QuoteArgument(c.arg);
  }
}

}  // namespace
