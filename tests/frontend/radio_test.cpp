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
  EXPECT_EQ(FindCourseRow("com1"), nullptr);
  EXPECT_EQ(FindRadioRow("com5"), nullptr);
  EXPECT_EQ(FindRadioRow("vor1"), nullptr);
  EXPECT_EQ(FindRadioRow(std::string("com1\0x", 6)), nullptr);
}

struct RowCase {
  const char* word;
  const char* sim_event;
  const char* text_prefix;  // as the README's table shows it
};

// What each word tunes: the simulator event it is mapped to and the text
// shown. A row found for the wrong word, or two words sharing a row, fails.
TEST(Rows, EachWordTunesItsOwnEventWithItsOwnText) {
  const RowCase radio[] = {
      {"com1", "COM_RADIO_SET", "Tuning COM 1 to "},  {"com2", "COM_STBY_RADIO_SET", "Tuning COM 1 standby to "},
      {"com3", "COM2_RADIO_SET", "Tuning COM 2 to "}, {"com4", "COM2_STBY_RADIO_SET", "Tuning COM 2 standby to "},
      {"nav1", "NAV1_RADIO_SET", "Tuning NAV 1 to "}, {"nav2", "NAV1_STBY_SET", "Tuning NAV 1 standby to "},
      {"nav3", "NAV2_RADIO_SET", "Tuning NAV 2 to "}, {"nav4", "NAV2_STBY_SET", "Tuning NAV 2 standby to "},
  };
  for (const RowCase& c : radio) {
    const TuningRow* row = FindRadioRow(c.word);
    ASSERT_NE(row, nullptr) << c.word;
    EXPECT_STREQ(row->sim_event, c.sim_event) << c.word;
    EXPECT_STREQ(row->text_prefix, c.text_prefix) << c.word;
  }
  const RowCase course[] = {
      {"vor1", "VOR1_SET", "Course on VOR 1 will be set to "},
      {"vor2", "VOR2_SET", "Course on VOR 2 will be set to "},
  };
  for (const RowCase& c : course) {
    const TuningRow* row = FindCourseRow(c.word);
    ASSERT_NE(row, nullptr) << c.word;
    EXPECT_STREQ(row->sim_event, c.sim_event) << c.word;
    EXPECT_STREQ(row->text_prefix, c.text_prefix) << c.word;
  }
}

}  // namespace
