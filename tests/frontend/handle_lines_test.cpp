// Lines from a handle: a console's text (UTF-16, handed over by a script of
// reads in place of ReadConsoleW) converted once to the ANSI code page (a
// table of characters and code pages), a surrogate pair that two reads split,
// a read that Ctrl+C broke off, Ctrl+Z alone ending a console's input; and a
// pipe's bytes kept as they come.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/code_page_text.h"
#include "frontend/handle_lines.h"

namespace {

struct Conversion {
  const char* label;
  std::wstring text;
  UINT to;
  std::string converted;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << c.label; }

class CodePages : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePages, ConvertsText) {
  const std::wstring& text = GetParam().text;
  EXPECT_EQ(ToCodePage(text.data(), text.size(), GetParam().to), GetParam().converted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePages,
    ::testing::Values(
        // A path with characters outside ASCII, in the ANSI code pages of
        // Western Europe, Russia and Japan.
        Conversion{"WesternPath", L"C:\\Fl\x00fcge\\caf\x00e9.flt", 1252, "C:\\Fl\xfcge\\caf\xe9.flt"},
        Conversion{"Cyrillic", L"\x041f\x0440\x0438\x0432\x0435\x0442", 1251, "\xcf\xf0\xe8\xe2\xe5\xf2"},
        // A kanji whose second byte is 0x5C, a backslash's byte.
        Conversion{"ShiftJis", L"C:\\x\\\x8868", 932, "C:\\x\\\x95\x5c"},
        // An ANSI code page of UTF-8 (Windows 10 offers it): no flags.
        Conversion{"Utf8Ansi", L"caf\x00e9 \xd83d\xde00", 65001, "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        // No ANSI form: '?', not a look-alike (best fit would give 'L' for
        // the L with stroke).
        Conversion{"NoBestFit",
                   L"\x0141\x00f3"
                   L"d\x017a",
                   1252,
                   "?\xf3"
                   "d?"},
        Conversion{"OneSurrogateAlone", std::wstring(L"a\xd83d", 2), 1252, "a?"},
        Conversion{"ZeroKept", std::wstring(L"a\0b", 3), 1252, std::string("a\0b", 3)},
        Conversion{"Empty", L"", 1252, ""}),
    [](const ::testing::TestParamInfo<Conversion>& param_info) { return std::string(param_info.param.label); });

// One console read as the script has it: text, or a failure with an error.
struct ConsoleRead {
  std::wstring text;
  DWORD error = 0;  // not 0: the read fails with it
};

// A console that gives its reads in turn and then nothing (the end of input);
// each read must fit the reader's buffer.
class ScriptedConsole final : public ConsoleText {
 public:
  explicit ScriptedConsole(std::vector<ConsoleRead> reads, int* count) : reads_(std::move(reads)), count_(count) {}
  bool Read(wchar_t* buffer, DWORD capacity, DWORD* got) override {
    ++*count_;
    *got = 0;
    if (next_ == reads_.size()) return true;
    const ConsoleRead& read = reads_[next_++];
    if (read.error != 0) {
      SetLastError(read.error);
      return false;
    }
    if (read.text.size() > capacity) {
      ADD_FAILURE() << "a read of " << read.text.size() << " units into " << capacity;
      return false;
    }
    read.text.copy(buffer, read.text.size());
    *got = static_cast<DWORD>(read.text.size());
    return true;
  }

 private:
  std::vector<ConsoleRead> reads_;
  size_t next_ = 0;
  int* count_;
};

std::vector<std::string> Texts(const std::vector<InputLine>& lines) {
  std::vector<std::string> texts;
  for (const InputLine& line : lines) texts.push_back(line.text);
  return texts;
}

// Every line the console's reads give, with the ANSI code page `ansi_cp`.
std::vector<std::string> ConsoleLines(std::vector<ConsoleRead> reads, UINT ansi_cp, int* read_count = nullptr) {
  int count = 0;
  HandleLines source(std::unique_ptr<ConsoleText>(new ScriptedConsole(std::move(reads), &count)), ansi_cp);
  std::vector<InputLine> lines;
  while (source.Next(&lines)) {
  }
  if (read_count != nullptr) *read_count = count;
  return Texts(lines);
}

TEST(ConsoleLines, ATypedPathIsTheAnsiCodePagesBytes) {
  EXPECT_EQ(ConsoleLines({{L"LoadFlight \"C:\\Fl\x00fcge\\a.flt\"\r\n"}, {L"com1 11830 118.30\r\n"}}, 1252),
            (std::vector<std::string>{"LoadFlight \"C:\\Fl\xfcge\\a.flt\"", "com1 11830 118.30"}));
}

TEST(ConsoleLines, ASurrogatePairThatTwoReadsSplitIsOneCharacter) {
  // U+1F600 in two reads, inside a line that the reads cut in two.
  EXPECT_EQ(ConsoleLines({{L"Message caf\x00e9 \xd83d"}, {L"\xde00 x\r\n"}}, 65001),
            std::vector<std::string>{"Message caf\xc3\xa9 \xf0\x9f\x98\x80 x"});
  // A high surrogate that ends the input is a character of its own.
  EXPECT_EQ(ConsoleLines({{L"a\r\nb\xd83d"}}, 1252), (std::vector<std::string>{"a", "b?"}));
}

TEST(ConsoleLines, CtrlZAloneEndsTheInput) {
  int reads = 0;
  EXPECT_EQ(
      ConsoleLines({{L"com1 11830 118.30\r\n"}, {L"a\x001a\r\n\x001a\r\n"}, {L"Message after\r\n"}}, 1252, &reads),
      (std::vector<std::string>{"com1 11830 118.30", "a\x1a"}));
  EXPECT_EQ(reads, 2) << "nothing is read after the Ctrl+Z";
}

TEST(ConsoleLines, AReadThatCtrlCBrokeOffBeforeWindows8IsTriedAgain) {
  // From Windows 8 on it returns nothing: the end of input (session_end.h).
  EXPECT_EQ(ConsoleLines({{L"com1 11830 118.30\r\n"},
                          {L"", ERROR_OPERATION_ABORTED},
                          {L"nav1 10850 108.50\r\n"},
                          {L""},
                          {L"never\r\n"}},
                         1252),
            (std::vector<std::string>{"com1 11830 118.30", "nav1 10850 108.50"}));
  // Another failure ends the input too (the console has gone).
  EXPECT_EQ(ConsoleLines({{L"last"}, {L"", ERROR_BROKEN_PIPE}, {L"never\r\n"}}, 1252),
            std::vector<std::string>{"last"});
}

TEST(PipeLines, BytesStayAsTheyCome) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  const std::string bytes = "LoadFlight C:\\\x82t\x82.flt\n\x1a\nlast";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(write);
  HandleLines source(read);
  std::vector<InputLine> lines;
  while (source.Next(&lines)) {
  }
  CloseHandle(read);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"LoadFlight C:\\\x82t\x82.flt", "\x1a", "last"}));
}

}  // namespace
