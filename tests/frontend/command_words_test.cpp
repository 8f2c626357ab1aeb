// A session line's words: the C runtime's own examples of how it splits a
// command line (with msvcrt.dll's rule for "" inside quotes), and the lines a
// session user writes; and on a double-byte code page (932), a lead byte's
// partner that is a backslash's, a quote's or a blank's byte.
#include <windows.h>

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

bool IsLeadByte932(unsigned char byte) { return IsDBCSLeadByteEx(932, byte) != 0; }

class DoubleByteWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DoubleByteWords, KeepALeadByteWithTheByteAfterIt) {
  const std::string line = GetParam().line;
  EXPECT_EQ(SplitCommandWords(line.data(), line.size(), &IsLeadByte932), GetParam().words) << line;
}

// 0x95 0x5C is a kanji (U+8868) whose second byte is a backslash's.
INSTANTIATE_TEST_SUITE_P(Cp932, DoubleByteWords,
                         ::testing::Values(
                             // The backslash's byte would make the closing quote literal.
                             SplitCase{"LoadFlight \"C:\\x\\\x95\x5c\" next",
                                       {"LoadFlight", "C:\\x\\\x95\x5c", "next"}},
                             SplitCase{"Message \x95\x5c\\\"a b\"", {"Message", "\x95\x5c\"a", "b"}},
                             // What follows a lead byte goes with it, whatever it is.
                             SplitCase{"a\x81 b \x81\"c d\"", {"a\x81 b", "\x81\"c", "d"}},
                             // A single-byte katakana (0xA0-0xDF) stands alone.
                             SplitCase{"\xb1\\\" x", {"\xb1\"", "x"}},
                             // A lead byte that ends the line stands alone.
                             SplitCase{"com1 \x95", {"com1", "\x95"}}));

TEST(DoubleByteWords, EveryByteAloneWithoutALeadByteTest) {
  const std::string line = "\"C:\\x\\\x95\x5c\" next";
  EXPECT_EQ(SplitCommandWords(line.data(), line.size()), Words{"C:\\x\\\x95\" next"});
}

}  // namespace
