#include "client/core/ascii_case.h"

#include <gtest/gtest.h>

namespace halyard {
namespace {

struct WordCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameAsciiWord, FoldsOnlyAsciiLetters) {
  const WordCase cases[] = {
      {"IPv4", "ipv4", true},
      {"IPV4", "IPv4", true},
      {"Auto", "AUTO", true},
      {"", "", true},
      {"Pipe", "Pip", false},  // one is a prefix of the other
      {"Pip", "Pipe", false},
      {"Pipe", "", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC9", "\xE9", false},     // Latin-1 E-acute: bytes from 0x80 up never fold
      {"\xDDPv4", "ipv4", false},  // Latin-5 capital dotted I is not ASCII I
      {"ipv4\xE9", "IPV4\xC9", false},
      {"\xE9", "\xE9", true},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(c.same, SameAsciiWord(c.a, c.b)) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

TEST(FoldAsciiCase, MapsAToZOntoLowerCaseAndLeavesEveryOtherByte) {
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    char expected = (i >= 'A' && i <= 'Z') ? static_cast<char>(i + 32) : c;
    EXPECT_EQ(expected, FoldAsciiCase(c)) << i;
  }
}

}  // namespace
}  // namespace halyard
