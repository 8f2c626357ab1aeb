#include <gtest/gtest.h>

#include <string>

#include "frontend/radio.h"

namespace {

struct BcdCase {
  std::string digits;
  uint32_t value;
};

TEST(DigitsToBcd, PacksOneCharacterPerNibble) {
  const BcdCase cases[] = {
      {"118", 0x118u},
      {"11830", 0x11830u},
      {"1.5", 0xE5u},  // '.' counts as -2, borrowing from the nibble above
      {"9A", 0xA1u},   // 'A' counts as 17
      {"12345678", 0x12345678u},
      {"123456789", 0x23456789u},  // only the last eight digits survive
      {"98765432101", 0x65432101u},
      {"", 0u},
      {"0", 0u},
      {"00000118", 0x118u},
      {" ", static_cast<uint32_t>(-16)},                     // ' ' is 32: 32 - 48
      {std::string(1, '\xff'), static_cast<uint32_t>(-49)},  // bytes above 0x7F count as negative
  };
  for (const BcdCase& c : cases) {
    EXPECT_EQ(DigitsToBcd(c.digits), c.value) << '"' << c.digits << '"';
  }
}

TEST(Rows, WordsMatchExactly) {
  EXPECT_NE(FindCourseRow("vor1"), nullptr);
  EXPECT_NE(FindCourseRow("vor2"), nullptr);
  EXPECT_EQ(FindCourseRow("vor3"), nullptr);
  EXPECT_EQ(FindCourseRow("VOR1"), nullptr);
  EXPECT_EQ(FindCourseRow("vor1 "), nullptr);
  EXPECT_EQ(FindRadioRow("com5"), nullptr);
  EXPECT_EQ(FindRadioRow(std::string("com1\0x", 6)), nullptr);
  for (const char* word : {"com1", "com2", "com3", "com4", "nav1", "nav2", "nav3", "nav4"}) {
    const TuningRow* row = FindRadioRow(word);
    ASSERT_NE(row, nullptr) << word;
    EXPECT_STREQ(row->word, word);
  }
}

}  // namespace
