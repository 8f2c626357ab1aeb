// A session line's words: the C runtime's own examples of how it splits a
// command line (with msvcrt.dll's rule for "" inside quotes), and the lines a
// session user writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/command_words.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Words words;
};

class CommandWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandWords, SplitAsMsvcrtSplitsACommandLine) {
  const std::string line = GetParam().line;
  EXPECT_EQ(SplitCommandWords(line.data(), line.size()), GetParam().words) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandWords,
    ::testing::Values(
        // The runtime's documented examples.
        SplitCase{R"("a b c" d e)", {"a b c", "d", "e"}}, SplitCase{R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}},
        SplitCase{R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}}, SplitCase{R"(a\\\"b c d)", {"a\\\"b", "c", "d"}},
        SplitCase{R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}}, SplitCase{R"(a"b"" c d)", {"ab\"", "c", "d"}},
        // "" inside quotes: a quote, and the quoting ends (msvcrt.dll).
        SplitCase{R"("a""b" c)", {"a\"b c"}}, SplitCase{R"(""" a b)", {"\"", "a", "b"}},
        SplitCase{R"("""a" b)", {"\"a b"}}, SplitCase{R"("""""" x)", {"\"\"", "x"}},
        // What a session's lines hold.
        SplitCase{"com1 11830 118.30", {"com1", "11830", "118.30"}},
        SplitCase{" \tLoadFlight  \"C:\\My Flights\\a.flt\"\t", {"LoadFlight", "C:\\My Flights\\a.flt"}},
        SplitCase{"Message \"\"", {"Message", ""}},
        SplitCase{"Message \"unclosed text ", {"Message", "unclosed text "}},
        SplitCase{"Message C:\\path\\", {"Message", "C:\\path\\"}}, SplitCase{" \t ", {}}, SplitCase{"", {}}));

}  // namespace
