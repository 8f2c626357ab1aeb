#include "client/core/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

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

// Only the letters of the upper row fold, each onto the letter below it;
// every other byte, the lower-case letters and the neighbours of both rows
// included, stays as it is.
TEST(FoldAsciiCase, MapsAToZOntoLowerCaseAndLeavesEveryOtherByte) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const size_t at = upper.find(c);
    EXPECT_EQ(at == std::string::npos ? c : lower[at], FoldAsciiCase(c)) << i;
  }
  EXPECT_EQ('a', FoldAsciiCase('A'));
  EXPECT_EQ('z', FoldAsciiCase('Z'));
  EXPECT_EQ('@', FoldAsciiCase('@'));
  EXPECT_EQ('[', FoldAsciiCase('['));
}

// The counted form, for names that carry no terminating zero (halyard-peer's
// message names): exactly a_length bytes of `a` count.
TEST(SameAsciiWord, CountedTextComparesItsLengthOnly) {
  const char name[] = {'S', 'i', 'M', 'x'};
  const std::string sim = "sim";
  EXPECT_TRUE(SameAsciiWord(name, 3, sim.c_str()));
  EXPECT_FALSE(SameAsciiWord(name, 2, sim.c_str()));  // a prefix of the word
  EXPECT_FALSE(SameAsciiWord(name, 4, sim.c_str()));  // the word is a prefix
  EXPECT_FALSE(SameAsciiWord(name, 4, "simxy"));
  EXPECT_TRUE(SameAsciiWord(name, 0, ""));
  EXPECT_FALSE(SameAsciiWord(name, 0, "s"));
}

}  // namespace
}  // namespace halyard
