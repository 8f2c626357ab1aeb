/*
 * Makes the random key a network client must show, finds what a request gives for it, and compares
 * the two. The listener tries QueryValue first, then CookieValue when the query gave nothing, and
 * passes the result to SameKey. An empty string stands for a failure or a missing value.
 */
#include "hub/web_key.h"

#include <windows.h>
// After windows.h: RtlGenRandom (advapi32's SystemFunction036, there since
// Windows XP).
#include <ntsecapi.h>

#include <stdint.h>

namespace {

constexpr ULONG kKeyBytes = 16;

}  // namespace

std::string MakeAccessKey() {
  uint8_t bytes[kKeyBytes];
  if (!RtlGenRandom(bytes, kKeyBytes)) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (uint8_t b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  // The compiler could drop a plain memset of a buffer that is about to go out of scope.
  SecureZeroMemory(bytes, sizeof bytes);
  return key;
}

bool SameKey(const std::string& given, const std::string& key) {
  // An empty key matches nothing, so a key that could not be made never equals an empty answer.
  if (key.empty() || given.size() != key.size()) return false;
  // Differences gather here with no early exit; volatile keeps the compiler from cutting the loop
  // short.
  volatile uint8_t differ = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    differ = static_cast<uint8_t>(differ | (static_cast<uint8_t>(given[i]) ^ static_cast<uint8_t>(key[i])));
  }
  return differ == 0;
}

std::string QueryValue(const std::string& target, const std::string& name) {
  const size_t question = target.find('?');
  if (question == std::string::npos) return std::string();
  size_t start = question + 1;
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(start, end - start);
    // The '=' must follow the name directly: for "key", "key=abc" gives "abc" and "keys=abc" is
    // passed over. The first match wins, and its value is not decoded.
    if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return std::string();
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    size_t first = start;
    while (first < end && header[first] == ' ') ++first;
    const std::string pair = header.substr(first, end - first);
    if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return std::string();
}
