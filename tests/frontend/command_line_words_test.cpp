// The session's words against the program's own: each text goes to a program
// built like the shipped ones as its command line (through CreateProcess,
// after the program name) and to the session's splitter as a line, and both
// must give the words of msvcrt.dll's parser. Wine's msvcrt.dll is a
// reimplementation that follows the later runtimes' rule for "" inside
// quotes; under Wine the program's words are compared with what Wine gives
// in those rows (marked), while the splitter is always held to msvcrt.dll's.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frontend/command_words.h"
#include "tests/support/captured_run.h"

namespace {

using Words = std::vector<std::string>;

struct WordsCase {
  const char* label;
  const char* text;
  Words msvcrt;
  Words wine;  // empty: as msvcrt.dll
};

void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.label << ": " << c.text; }

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Beside(const char* file_name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1) + file_name;
}

Words FromHexLines(const std::string& output) {
  Words words;
  std::string word;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r') continue;
    if (output[i] == '\n') {
      words.push_back(word);
      word.clear();
      continue;
    }
    if (i + 1 < output.size()) {
      word.push_back(static_cast<char>(std::stoi(output.substr(i, 2), nullptr, 16)));
      ++i;
    }
  }
  return words;
}

// The words argv_echo.exe gets from the command line `"PATH" TEXT`.
::testing::AssertionResult ProgramWords(const std::string& text, Words* words) {
  test_support::CapturedRun run;
  const std::string exe = Beside("argv_echo.exe");
  if (!test_support::RunCaptured(exe, text, 10000, &run)) {
    return ::testing::AssertionFailure() << "cannot start " << exe << ": " << GetLastError();
  }
  if (!run.finished) return ::testing::AssertionFailure() << exe << " did not end";
  *words = FromHexLines(run.output);
  return ::testing::AssertionSuccess();
}

class CommandLineWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(CommandLineWords, TheSessionSplitsAsTheProgramsCommandLine) {
  const std::string text = GetParam().text;
  EXPECT_EQ(SplitCommandWords(text.data(), text.size()), GetParam().msvcrt) << "session line: " << text;
  Words program;
  ASSERT_TRUE(ProgramWords(text, &program));
  const bool wine_differs = UnderWine() && !GetParam().wine.empty();
  EXPECT_EQ(program, wine_differs ? GetParam().wine : GetParam().msvcrt) << "command line: " << text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandLineWords,
    ::testing::Values(
        WordsCase{"Quoted", R"("a b c" d e)", {"a b c", "d", "e"}, {}},
        WordsCase{"EscapedQuote", R"("ab\"c" "\\" d)", {"ab\"c", "\\", "d"}, {}},
        WordsCase{"BackslashesNotBeforeAQuote", R"(a\\\b d"e f"g h)", {"a\\\\\\b", "de fg", "h"}, {}},
        WordsCase{"OddBackslashesBeforeAQuote", R"(a\\\"b c d)", {"a\\\"b", "c", "d"}, {}},
        WordsCase{"EvenBackslashesBeforeAQuote", R"(a\\\\"b c" d e)", {"a\\\\b c", "d", "e"}, {}},
        WordsCase{"TwoQuotesInsideQuotes", R"(a"b"" c d)", {"ab\"", "c", "d"}, {"ab\" c d"}},
        WordsCase{"TwoQuotesThenQuotedAgain", R"("a""b" c)", {"a\"b c"}, {"a\"b", "c"}},
        WordsCase{"ThreeQuotesAtTheEnd", R"("a""" b)", {"a\" b"}, {"a\"", "b"}},
        WordsCase{"ThreeQuotesFirst", R"("""a" b)", {"\"a b"}, {"\"a", "b"}},
        WordsCase{"ThreeQuotesAlone", R"(""" a b)", {"\"", "a", "b"}, {"\" a b"}},
        WordsCase{"QuotesAfterAQuote", R"("x"""y z)", {"x\"y z"}, {"x\"y", "z"}},
        WordsCase{"BlanksInQuotesThenThreeQuotes", R"(a"  b"""c d)", {"a  b\"c d"}, {"a  b\"c", "d"}},
        WordsCase{"SixQuotes", R"("""""" x)", {"\"\"", "x"}, {}}, WordsCase{"FourQuotes", R"("""")", {"\""}, {}},
        WordsCase{"TwoQuotesOutsideQuotes", R"(a""b c)", {"ab", "c"}, {}},
        WordsCase{"EmptyWordFirst", R"("" x)", {"", "x"}, {}}, WordsCase{"EmptyWordLast", R"(x "")", {"x", ""}, {}},
        WordsCase{"Tabs", "a\t\"b\tc\"\t d", {"a", "b\tc", "d"}, {}},
        WordsCase{"QuoteFirst", R"(\"a b)", {"\"a", "b"}, {}},
        WordsCase{"TrailingBackslashes", R"(a\\ b)", {"a\\\\", "b"}, {}},
        WordsCase{
            "PathEndingInABackslashQuote", R"(LoadFlight "C:\My Flights\")", {"LoadFlight", "C:\\My Flights\""}, {}},
        WordsCase{"PathEndingInTwoBackslashes",
                  R"(LoadFlight "C:\My Flights\\" x)",
                  {"LoadFlight", "C:\\My Flights\\", "x"},
                  {}},
        // No wildcard expansion: the runtime's startup leaves * and ? alone.
        WordsCase{"Wildcards", "Message *.exe ?", {"Message", "*.exe", "?"}, {}},
        WordsCase{"Ansi", "LoadFlight C:\\\xe9t\xe9.flt", {"LoadFlight", "C:\\\xe9t\xe9.flt"}, {}}),
    [](const ::testing::TestParamInfo<WordsCase>& param_info) { return std::string(param_info.param.label); });

}  // namespace
