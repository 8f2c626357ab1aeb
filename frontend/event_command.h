#pragma once
// "Event NAME [VALUE]": fires any simulator event by its name. The rules for
// its arguments, one place for the one-command run, the session and the
// fuzzer. Stricter than the rows' on purpose: the rows keep their atoi and
// DigitsToBcd rules, a new command refuses what it cannot read.
//
// Portable (no windows.h).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

constexpr const char* kEventWord = "Event";  // compared exactly, as every word
constexpr size_t kMaxEventNameBytes = 255;   // the wire's name field holds 255 and a zero
// The rows use client event ids 1 to 10; Event names get the next free ones.
constexpr uint32_t kFirstEventId = 11;
// Distinct names one connection maps at most: a session that fires ever new
// names (a fault in its caller) does not grow the simulator's table forever.
constexpr uint32_t kMaxEventNames = 1000;

struct EventArguments {
  std::string name;
  uint32_t value = 0;
};

// NAME: 1 to 255 bytes, each printable ASCII other than the blank
// (0x21-0x7E); sent as given.
bool IsEventName(const std::string& name);

// VALUE: decimal with an optional sign (+ or -), from -2147483648 to
// 4294967295, a negative number as its two's complement; or "0x" followed by
// 1 to 8 hexadecimal digits (either case). Nothing else, not even a blank or
// an empty text.
bool ParseEventValue(const std::string& text, uint32_t* value);

// words[0] is the command word, words[1] NAME, words[2] VALUE when present
// (absent: 0). False when refused, with the reason in `why`: a text that
// begins "event name" or "event value".
bool ParseEventArguments(const std::vector<std::string>& words, EventArguments* out,
                         std::string* why);
