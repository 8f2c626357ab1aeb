/*
 * Checks the words of a listen command in order, the name first and then the extra word, and stops
 * at the first failure with its reason.
 */
#include "frontend/watch_command.h"

#include "frontend/event_command.h"

namespace {

const char kNameRule[] = "event name must be 1 to 255 bytes of printable ASCII without blanks";
const char kWatchRule[] = "watch takes one event name and nothing more";
const char kTimeRule[] = "wait time must be 1 to 86400000 milliseconds, in decimal digits";

bool ParseMs(const std::string& text, uint32_t* ms) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so value peaks at 864000009 and the cast to 32 bits below loses
    // nothing.
    if (value > kWaitForMaxMs) return false;  // also stops any count of digits early
  }
  // Catches "0" and "000", which pass the digit loop.
  if (value == 0) return false;
  *ms = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool IsListenWord(const std::string& word) { return word == kWatchWord || word == kWaitForWord; }

bool ParseListenArguments(const std::vector<std::string>& words, ListenArguments* out,
                          std::string* why) {
  const std::string name = words.size() > 1 ? words[1] : std::string();
  if (!IsEventName(name)) {
    *why = kNameRule;
    return false;
  }
  uint32_t ms = kWaitForDefaultMs;
  if (words.size() > 2) {
    if (words[0] == kWatchWord) {
      *why = kWatchRule;
      return false;
    }
    if (!ParseMs(words[2], &ms)) {
      *why = kTimeRule;
      return false;
    }
  }
  // Written only after the checks have passed, so a refused call leaves out as it was.
  out->name = name;
  out->ms = ms;
  return true;
}
