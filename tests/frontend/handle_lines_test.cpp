// Lines from a handle: text typed at a console converted from the console's
// input code page to the ANSI code page (a table of code pages), a character
// that two reads split, Ctrl+Z alone ending a console's input; and a pipe's
// bytes kept as they come.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/code_page_text.h"
#include "frontend/handle_lines.h"
#include "tests/support/wait_until.h"

namespace {

struct Conversion {
  const char* label;
  UINT from;
  UINT to;
  std::string text;
  std::string converted;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << c.label; }

class CodePages : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePages, ConvertsText) {
  EXPECT_EQ(ConvertCodePage(GetParam().text, GetParam().from, GetParam().to), GetParam().converted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePages,
    ::testing::Values(
        // Western Europe: OEM 850 or 437 at the console, ANSI 1252.
        Conversion{"Oem850Path", 850, 1252,
                   "C:\\Caf\x82\\\x81"
                   "ber.flt",
                   "C:\\Caf\xe9\\\xfc"
                   "ber.flt"},
        Conversion{"Oem437", 437, 1252, "\x84\xe1", "\xe4\xdf"},
        // Cyrillic: OEM 866, ANSI 1251.
        Conversion{"Oem866", 866, 1251, "\x8f\xe0\xa8\xa2\xa5\xe2", "\xcf\xf0\xe8\xe2\xe5\xf2"},
        // A console set to UTF-8 (chcp 65001), and an ANSI code page of UTF-8.
        Conversion{"Utf8Console", 65001, 1252, "caf\xc3\xa9", "caf\xe9"},
        Conversion{"Utf8Ansi", 850, 65001, "caf\x82", "caf\xc3\xa9"},
        // No ANSI form: '?', not a look-alike (1252 would give 'L' for the
        // L with stroke of OEM 852).
        Conversion{"NoFormBoxDrawing", 850, 1252, "a\xb0z", "a?z"}, Conversion{"NoBestFit", 852, 1252, "\x9d", "?"},
        // Nothing to convert.
        Conversion{"SameCodePage", 1252, 1252, "\x81\xe9", "\x81\xe9"},
        Conversion{"Ascii", 850, 1252, "com1 11830 118.30", "com1 11830 118.30"},
        Conversion{"ZeroByteKept", 850, 1252, std::string("a\0\x82", 3), std::string("a\0\xe9", 3)},
        Conversion{"Empty", 850, 1252, "", ""}),
    [](const ::testing::TestParamInfo<Conversion>& param_info) { return std::string(param_info.param.label); });

// A pipe standing in for standard input.
class HandleLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreatePipe(&read_, &write_, nullptr, 0)); }
  void TearDown() override {
    if (write_ != nullptr) CloseHandle(write_);
    CloseHandle(read_);
  }
  void Write(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  void CloseWrite() {
    CloseHandle(write_);
    write_ = nullptr;
  }
  static std::vector<std::string> Texts(const std::vector<InputLine>& lines) {
    std::vector<std::string> texts;
    for (const InputLine& line : lines) texts.push_back(line.text);
    return texts;
  }

  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST_F(HandleLinesTest, AConsoleCharacterSplitAcrossTwoReadsIsConvertedWhole) {
  HandleLines source(read_, /*console=*/true, 65001, 1252);
  std::vector<InputLine> lines;
  bool more = false;
  Write("Message caf\xc3");
  std::thread reader([&] { more = source.Next(&lines); });
  // The first read has taken the first half of the character.
  ASSERT_TRUE(test_support::WaitUntil([&] {
    DWORD available = 1;
    PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr);
    return available == 0;
  }));
  Write("\xa9\r\n");
  reader.join();
  EXPECT_TRUE(more);
  EXPECT_EQ(Texts(lines), std::vector<std::string>{"Message caf\xe9"});
}

TEST_F(HandleLinesTest, CtrlZAloneEndsAConsolesInput) {
  HandleLines source(read_, /*console=*/true, 850, 1252);
  Write("LoadFlight C:\\\x82t\x82.flt\r\n\x1a\r\nMessage after\r\n");
  std::vector<InputLine> lines;
  EXPECT_FALSE(source.Next(&lines));
  EXPECT_EQ(Texts(lines), std::vector<std::string>{"LoadFlight C:\\\xe9t\xe9.flt"});
  EXPECT_FALSE(source.Next(&lines));
}

TEST_F(HandleLinesTest, APipesBytesStayAsTheyCome) {
  HandleLines source(read_, /*console=*/false, 850, 1252);
  Write("LoadFlight C:\\\x82t\x82.flt\n\x1a\nlast");
  CloseWrite();
  std::vector<InputLine> lines;
  while (source.Next(&lines)) {
  }
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"LoadFlight C:\\\x82t\x82.flt", "\x1a", "last"}));
}

}  // namespace
