/*
 * Maps course and radio command words to simulator events, turns their text arguments into event
 * values and builds the confirmation texts. A lookup gives the row for a word, or null when the
 * word is unknown; the row then supplies the text's prefix and the event id to transmit. The
 * tables are constant, so no state is kept between calls.
 */
#include "frontend/radio.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kObjectId = 0;
constexpr uint32_t kGroupId = 1;
constexpr uint32_t kTransmitFlags = 0x10;

const TuningRow kCourseRows[] = {
    {"vor1", 5, "VOR1_SET", "Course on VOR 1 will be set to "},
    {"vor2", 6, "VOR2_SET", "Course on VOR 2 will be set to "},
};

// Together with the course rows these use ids 1 to 10, each once. Event names start at
// kFirstEventId (11), so a further row needs that constant moved.
const TuningRow kRadioRows[] = {
    {"com1", 1, "COM_RADIO_SET", "Tuning COM 1 to "},
    {"com2", 2, "COM_STBY_RADIO_SET", "Tuning COM 1 standby to "},
    {"com3", 3, "COM2_RADIO_SET", "Tuning COM 2 to "},
    {"com4", 4, "COM2_STBY_RADIO_SET", "Tuning COM 2 standby to "},
    {"nav1", 7, "NAV1_RADIO_SET", "Tuning NAV 1 to "},
    {"nav2", 8, "NAV1_STBY_SET", "Tuning NAV 1 standby to "},
    {"nav3", 9, "NAV2_RADIO_SET", "Tuning NAV 2 to "},
    {"nav4", 10, "NAV2_STBY_SET", "Tuning NAV 2 standby to "},
};

template <size_t N>
const TuningRow* Find(const TuningRow (&rows)[N], const std::string& word) {
  for (const TuningRow& row : rows) {
    if (word == row.word) return &row;  // exact: same length, same bytes
  }
  return nullptr;
}

}  // namespace

uint32_t DigitsToBcd(const std::string& digits) {
  uint32_t v = 0;
  for (char c : digits) {
    // Each byte counts as a signed 8-bit number (0x80..0xFF are negative).
    // NOLINTNEXTLINE(bugprone-signed-char-misuse): on purpose, see above
    const int32_t b = static_cast<signed char>(c);
    // Each step moves the earlier digits up four bits: "11830" gives 0x11830. Other bytes count
    // too, modulo 2^32: a blank (32) adds -16. Of more than eight digits the last eight remain.
    v = v * 16u + static_cast<uint32_t>(b - 48);
  }
  return v;
}

const TuningRow* FindCourseRow(const std::string& word) { return Find(kCourseRows, word); }
const TuningRow* FindRadioRow(const std::string& word) { return Find(kRadioRows, word); }

// atoi stops at the first character that is no digit: "090x" gives 90, an empty text 0.
uint32_t CourseValue(const std::string& course) {
  // A negative course goes as its two's complement.
  return static_cast<uint32_t>(atoi(course.c_str()));
}

std::string CourseText(const TuningRow& row, const std::string& course) {
  return std::string(row.text_prefix) + course;
}

std::string RadioText(const TuningRow& row, const std::string& shown_frequency) {
  return std::string(row.text_prefix) + shown_frequency + "...";
}

// Row events go through here as well, so they share one object, group and set of flags.
HRESULT TransmitEvent(ConnectionHandle handle, const HalyardOps& ops, uint32_t event_id,
                      uint32_t value) {
  return ops.TransmitClientEvent(handle, kObjectId, event_id, value, kGroupId, kTransmitFlags);
}

HRESULT TransmitRowEvent(const TuningRow& row, ConnectionHandle handle, const HalyardOps& ops,
                         uint32_t value) {
  return TransmitEvent(handle, ops, row.event_id, value);
}
