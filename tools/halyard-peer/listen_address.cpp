/*
 * Reads numeric IPv4 and IPv6 addresses into bytes, most significant first, and tells whether a
 * listener on such an address can be reached through loopback. A colon anywhere in the text
 * selects IPv6. The parsers split the text at its separators and check each part strictly, so host
 * names, brackets, ports and zone suffixes are refused.
 */
#include "listen_address.h"

#include <string.h>

#include <vector>

namespace halyard_peer {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty parts are kept: "1..2" gives "1", "" and "2", which lets the callers refuse doubled,
// leading and trailing separators.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Four decimal parts of 0 to 255; a leading zero is refused, as some readers
// take it for octal.
bool ParseIPv4(const std::string& text, uint8_t out[4]) {
  const std::vector<std::string> parts = Split(text, '.');
  if (parts.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    // Three digits at most also bound the value at 999, so the sum below cannot overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    unsigned value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Groups of one side of "::" (or of the whole address without one). The last
// group may be a dotted IPv4 address where the tail is allowed.
bool ParseGroups(const std::string& text, bool ipv4_tail_allowed, std::vector<uint16_t>* groups) {
  // An empty side is valid, as before the gap in "::1"; ParseIPv6 checks the number of groups.
  if (text.empty()) return true;
  const std::vector<std::string> parts = Split(text, ':');
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i + 1 == parts.size() && ipv4_tail_allowed && part.find('.') != std::string::npos) {
      uint8_t v4[4];
      if (!ParseIPv4(part, v4)) return false;
      groups->push_back(static_cast<uint16_t>(v4[0] << 8 | v4[1]));
      groups->push_back(static_cast<uint16_t>(v4[2] << 8 | v4[3]));
      continue;
    }
    if (part.empty() || part.size() > 4) return false;
    unsigned value = 0;
    for (char c : part) {
      const int digit = HexValue(c);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups->push_back(static_cast<uint16_t>(value));
  }
  return true;
}

bool ParseIPv6(const std::string& text, uint8_t out[16]) {
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  const size_t gap = text.find("::");
  if (gap == std::string::npos) {
    if (!ParseGroups(text, true, &head) || head.size() != 8) return false;
  } else {
    const std::string after = text.substr(gap + 2);
    // A second gap would leave the number of zeros in each open. ":::" passes here but fails in
    // ParseGroups, as the remaining ":" has empty parts.
    if (after.find("::") != std::string::npos) return false;
    // A dotted part may only end the whole address, so it is not allowed before the gap.
    if (!ParseGroups(text.substr(0, gap), false, &head) || !ParseGroups(after, true, &tail)) return false;
    // "::" stands for at least one group of zeros.
    if (head.size() + tail.size() > 7) return false;
  }
  std::vector<uint16_t> groups = head;
  // Pads the head with zeros up to where the tail begins: "fe80::1" becomes fe80, six zero groups
  // and 1. Without a gap the head already has 8 groups and stays as it is.
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  return true;
}

}  // namespace

ListenAddress LoopbackAddress(int family) {
  ListenAddress address;
  // The result can be ignored because both literals parse. Any family other than 6 gives the IPv4
  // address.
  ParseListenAddress(family == 6 ? "::1" : "127.0.0.1", &address);
  return address;
}

bool ParseListenAddress(const std::string& text, ListenAddress* address) {
  // Parsed into a local, so that the caller's address is unchanged when the text is refused.
  ListenAddress parsed;
  parsed.text = text;
  if (text.find(':') != std::string::npos) {
    parsed.family = 6;
    if (!ParseIPv6(text, parsed.bytes)) return false;
  } else {
    parsed.family = 4;
    if (!ParseIPv4(text, parsed.bytes)) return false;
  }
  *address = parsed;
  return true;
}

bool ReachedAtLoopback(const ListenAddress& address) {
  static const uint8_t kZero[16] = {};
  static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const uint8_t kLoopback4[4] = {127, 0, 0, 1};
  if (address.family == 6) {
    return memcmp(address.bytes, kZero, 16) == 0 || memcmp(address.bytes, kLoopback6, 16) == 0;
  }
  return memcmp(address.bytes, kZero, 4) == 0 || memcmp(address.bytes, kLoopback4, 4) == 0;
}

}  // namespace halyard_peer
