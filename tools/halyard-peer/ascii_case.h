#pragma once
// Comparison of ASCII text without regard to case, independent of the locale.
#include <stddef.h>

namespace halyard_peer {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoreCase(const char* a, size_t a_length, const char* b) {
  size_t i = 0;
  for (; i < a_length; ++i) {
    if (b[i] == '\0' || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return b[i] == '\0';
}

inline bool EqualsIgnoreCase(const char* a, const char* b) {
  size_t n = 0;
  while (a[n] != '\0') ++n;
  return EqualsIgnoreCase(a, n, b);
}

}  // namespace halyard_peer
