#pragma once
// The course rows (vor1, vor2) and the radio rows (com1..com4, nav1..nav4).
#include <stdint.h>

#include <string>

#include "frontend/halyard_ops.h"

// Packs one character per 4-bit nibble, first character highest:
// v = v * 16 + (b - '0') for every byte b read as signed 8-bit, wrapping
// modulo 2^32. "118" gives 0x118; nothing is tested or skipped.
uint32_t DigitsToBcd(const std::string& digits);

struct TuningRow {
  const char* word;
  uint32_t event_id;        // the front end's own client event id
  const char* sim_event;    // the simulator event it is mapped to
  const char* text_prefix;  // confirmation text before the shown argument
};

// The row for a course word, or null.
const TuningRow* FindCourseRow(const std::string& word);
// The row for a radio word, or null.
const TuningRow* FindRadioRow(const std::string& word);

// The pieces of a row, put together by the command runner.
// The course value: the decimal value of the argument (the atoi rules).
uint32_t CourseValue(const std::string& course);
std::string CourseText(const TuningRow& row, const std::string& course);
std::string RadioText(const TuningRow& row, const std::string& shown_frequency);
// Transmits `value` on a client event: object 0, group 1, flags 0x10, the
// same for every row and for Event.
HRESULT TransmitEvent(ConnectionHandle handle, const HalyardOps& ops, uint32_t event_id,
                      uint32_t value);
HRESULT TransmitRowEvent(const TuningRow& row, ConnectionHandle handle, const HalyardOps& ops,
                         uint32_t value);
