/*
 * Checks the words of an event command and turns them into a name and a 32-bit value, without
 * touching a connection. The argument parser tests the name first, then the optional value, and
 * stops at the first refusal with one of two fixed texts. Results are written only on success, so
 * a refused command leaves the caller's output as it was.
 */
#include "frontend/event_command.h"

namespace {

const char kNameRule[] = "event name must be 1 to 255 bytes of printable ASCII without blanks";
const char kValueRule[] =
    "event value must be a decimal number from -2147483648 to 4294967295 or 0x and 1 to 8 "
    "hexadecimal digits";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsEventName(const std::string& name) {
  if (name.empty() || name.size() > kMaxEventNameBytes) return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E) return false;
  }
  return true;
}

bool ParseEventValue(const std::string& text, uint32_t* value) {
  // A bare "0x" falls through to the decimal branch, which refuses it at the x.
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
    // Eight digits fill the 32 bits exactly; a ninth would push the first one out.
    if (text.size() > 2 + 8) return false;
    uint32_t v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return false;
      v = v << 4 | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
  }
  size_t at = 0;
  // The sign picks both the limit and the final negation: "-1" ends as 0 - 1 = 4294967295 in 32
  // bits.
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  if (at == text.size()) return false;  // empty, or a sign alone
  // The magnitude, stopped as soon as it leaves the range: any count of
  // digits is read without overflow.
  const uint64_t limit = negative ? 2147483648u : 4294967295u;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - '0');
    // Tested after each digit, so the next step starts from at most 4294967295 and its times ten
    // plus nine fits 64 bits.
    if (magnitude > limit) return false;
  }
  *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                    : static_cast<uint32_t>(magnitude);
  return true;
}

bool ParseEventArguments(const std::vector<std::string>& words, EventArguments* out,
                         std::string* why) {
  const std::string name = words.size() > 1 ? words[1] : std::string();
  if (!IsEventName(name)) {
    *why = kNameRule;
    return false;
  }
  uint32_t value = 0;
  if (words.size() > 2 && !ParseEventValue(words[2], &value)) {
    *why = kValueRule;
    return false;
  }
  out->name = name;
  out->value = value;
  return true;
}
