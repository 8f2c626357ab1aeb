// The rules of Event's arguments, as one table: what is taken, what it sends,
// and what is refused with which reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/event_command.h"

namespace {

// One row of the table. A row fills in only what its verdict needs: a taken row has nullptr for
// the reason, a refused row has 0 for the value, and the loop below never compares those fillers.
struct ArgumentCase {
  // The command word comes first, so NAME is words[1] and VALUE, if given, is words[2].
  std::vector<std::string> words;
  bool taken;
  uint32_t value;     // when taken
  const char* about;  // when refused: "event name" or "event value"
};

// Labels a row in failure output. The brackets make an empty word or a blank at either end
// visible: "Event", "E", "1 " shows as [Event][E][1 ].
std::string Show(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    out += "[";
    for (char c : w) {
      // Without the cast, a signed char such as 0xE9 would widen to a negative int and print as
      // ffffffe9, which the 8-byte buffer would cut short.
      const unsigned char b = static_cast<unsigned char>(c);
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", b);
      out += b >= 0x20 && b < 0x7F ? std::string(1, c) : std::string(hex);
    }
    out += "]";
  }
  return out;
}

TEST(EventArguments, TakenOrRefusedByTheRules) {
  // The longest name taken; the refused row that appends one more N has 256 bytes.
  const std::string name255(255, 'N');
  // Negative decimals are expected as their 32-bit two's complement, so "-1" and "4294967295" both
  // give 0xFFFFFFFF.
  const ArgumentCase cases[] = {
      // NAME: 1 to 255 bytes of 0x21-0x7E, VALUE absent: 0.
      {{"Event", "A"}, true, 0, nullptr},
      {{"Event", name255}, true, 0, nullptr},
      {{"Event", "!~"}, true, 0, nullptr},  // both ends of the range
      {{"Event", "COM_RADIO_SET", "0x11830"}, true, 0x11830, nullptr},
      {{"Event"}, false, 0, "event name"},
      {{"Event", ""}, false, 0, "event name"},
      {{"Event", name255 + "N"}, false, 0, "event name"},
      {{"Event", "COM RADIO"}, false, 0, "event name"},
      {{"Event", "COM\tRADIO"}, false, 0, "event name"},
      {{"Event", "A\x01"}, false, 0, "event name"},
      {{"Event", "A\x7f"}, false, 0, "event name"},
      {{"Event", "A\x80"}, false, 0, "event name"},
      {{"Event", "\xe9"}, false, 0, "event name"},
      // A refused name is reported before a refused value.
      {{"Event", "", "x"}, false, 0, "event name"},
      // VALUE, decimal: -2147483648 to 4294967295, an optional sign.
      {{"Event", "E", "0"}, true, 0, nullptr},
      {{"Event", "E", "4294967295"}, true, 0xFFFFFFFFu, nullptr},
      {{"Event", "E", "4294967296"}, false, 0, "event value"},
      {{"Event", "E", "-2147483648"}, true, 0x80000000u, nullptr},
      {{"Event", "E", "-2147483649"}, false, 0, "event value"},
      {{"Event", "E", "-1"}, true, 0xFFFFFFFFu, nullptr},
      {{"Event", "E", "-0"}, true, 0, nullptr},
      {{"Event", "E", "+270"}, true, 270, nullptr},
      {{"Event", "E", "000118"}, true, 118, nullptr},
      {{"Event", "E", "99999999999999999999999"}, false, 0, "event value"},
      {{"Event", "E", "+"}, false, 0, "event value"},
      {{"Event", "E", "-"}, false, 0, "event value"},
      {{"Event", "E", "+-1"}, false, 0, "event value"},
      {{"Event", "E", "1.5"}, false, 0, "event value"},
      {{"Event", "E", " 1"}, false, 0, "event value"},
      {{"Event", "E", "1 "}, false, 0, "event value"},
      {{"Event", "E", "12abc"}, false, 0, "event value"},
      {{"Event", "E", ""}, false, 0, "event value"},
      // VALUE, hexadecimal: 0x and 1 to 8 digits of either case.
      {{"Event", "E", "0x0"}, true, 0, nullptr},
      {{"Event", "E", "0xFFFFFFFF"}, true, 0xFFFFFFFFu, nullptr},
      {{"Event", "E", "0xdeadBEEF"}, true, 0xDEADBEEFu, nullptr},
      {{"Event", "E", "0x00000001"}, true, 1, nullptr},
      {{"Event", "E", "0x"}, false, 0, "event value"},
      {{"Event", "E", "0x000000001"}, false, 0, "event value"},
      {{"Event", "E", "0x1g"}, false, 0, "event value"},
      {{"Event", "E", "0X1"}, false, 0, "event value"},
      {{"Event", "E", "-0x1"}, false, 0, "event value"},
      {{"Event", "E", "0x 1"}, false, 0, "event value"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(Show(c.words));
    // Fresh for each row, so that a result left by an earlier row cannot pass for this one's.
    EventArguments parsed;
    std::string why;
    const bool taken = ParseEventArguments(c.words, &parsed, &why);
    // A wrong verdict ends the whole test here, leaving later rows unchecked, while the mismatches
    // below let the loop go on.
    ASSERT_EQ(taken, c.taken) << why;
    if (taken) {
      EXPECT_EQ(parsed.name, c.words[1]);
      EXPECT_EQ(parsed.value, c.value);
    } else {
      // Searching from position 0 backwards matches only at the start: the reason must begin with
      // this text, and its further wording is free. A refused row therefore needs a non-null text
      // here.
      EXPECT_EQ(why.rfind(c.about, 0), 0u) << why;
    }
  }
}

}  // namespace
