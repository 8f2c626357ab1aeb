// Fuzzes how a session reads its input: the bytes are cut into lines in reads
// of a chosen size, and every line into words. Both must equal plain
// reference models written below: lines at each line feed and at the end,
// with a carriage return at the line's end dropped and anything past 4096 bytes cut off and marked;
// words by the rules of msvcrt.dll's command-line parser (the runtime the
// programs import), in that parser's own shape (backslashes counted, then the
// quote looked at), which the splitter under test does not share.
//
// The words are compared twice: every byte alone (a single-byte ANSI code
// page), and with the lead bytes of code page 932 (Japanese), after which
// the runtime's parser copies the next byte with the lead byte whatever it
// is (the splitter and the reference are given the same table).
//
// Input layout: byte 0 is the read size (1..255 bytes; 0: all at once), the
// rest is the input.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/command_words.h"
#include "frontend/input_lines.h"
#include "fuzz/fuzz_check.h"

namespace {

struct ReferenceLine {
  std::string text;
  bool too_long;
};

FUZZ_NO_COVERAGE std::vector<ReferenceLine> ReferenceLines(const std::string& input) {
  std::vector<ReferenceLine> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = input.size();
    std::string text = input.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const bool too_long = text.size() > kMaxLineBytes;
    if (too_long) text.resize(kMaxLineBytes);
    lines.push_back({text, too_long});
    start = end + 1;
  }
  return lines;
}

// Code page 932's lead bytes (its CPINFO ranges).
bool IsLeadByte932(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// msvcrt.dll's parser loop, over a zero-terminated line; `dbcs`: with code
// page 932 as its multibyte code page.
FUZZ_NO_COVERAGE std::vector<std::string> ReferenceWords(const std::string& line, bool dbcs) {
  const char* p = line.c_str();  // a command line ends at its first zero byte
  std::vector<std::string> words;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return words;
    std::string word;
    bool inquote = false;
    for (;;) {
      bool copychar = true;
      unsigned numslash = 0;
      while (*p == '\\') {
        ++p;
        ++numslash;
      }
      if (*p == '"') {
        if (numslash % 2 == 0) {
          if (inquote) {
            if (p[1] == '"') {
              ++p;  // "" inside quotes: one literal quote, and quoting ends
            } else {
              copychar = false;
            }
          } else {
            copychar = false;
          }
          inquote = !inquote;
        }
        numslash /= 2;
      }
      word.append(numslash, '\\');
      if (*p == '\0' || (!inquote && (*p == ' ' || *p == '\t'))) break;
      if (copychar) {
        // The runtime copies the lead byte's partner even when it is the
        // terminating zero (and reads on past it); here the line ends there.
        if (dbcs && IsLeadByte932(static_cast<unsigned char>(*p)) && p[1] != '\0') {
          word.push_back(*p);
          ++p;
        }
        word.push_back(*p);
      }
      ++p;
    }
    words.push_back(word);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] == 0 ? size : data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  InputLines cutter;
  std::vector<InputLine> lines;
  for (size_t at = 0; at < input.size(); at += step) {
    const size_t n = input.size() - at < step ? input.size() - at : step;
    cutter.Feed(input.data() + at, n, &lines);
  }
  cutter.Finish(&lines);

  const std::vector<ReferenceLine> expected = ReferenceLines(input);
  FUZZ_CHECK(lines.size() == expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].number == i + 1);
    FUZZ_CHECK(lines[i].text == expected[i].text);
    FUZZ_CHECK(lines[i].too_long == expected[i].too_long);
    // A session refuses a line with a zero byte, so the words are compared
    // on lines without one, as the C runtime sees a command line.
    if (lines[i].text.find('\0') != std::string::npos) continue;
    const std::string& text = lines[i].text;
    FUZZ_CHECK(SplitCommandWords(text.data(), text.size()) == ReferenceWords(text, false));
    FUZZ_CHECK(SplitCommandWords(text.data(), text.size(), &IsLeadByte932) ==
               ReferenceWords(text, true));
  }
  return 0;
}
