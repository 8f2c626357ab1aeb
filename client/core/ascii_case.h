#pragma once
// Ordinal comparison that folds only the ASCII letters A-Z onto a-z. The
// configuration's keywords and addresses, and halyard-peer's message names and
// script words, are ASCII, so the answer is the same in every locale (a
// locale-aware comparison under a Turkish locale does not match "ipv4" with
// "IPv4"); bytes from 0x80 up are compared as they are.
#include <stddef.h>

namespace halyard {

inline char FoldAsciiCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the first a_length bytes of `a` (which need no terminating zero)
// and the zero-terminated `b` have the same length and bytes after folding.
inline bool SameAsciiWord(const char* a, size_t a_length, const char* b) {
  size_t i = 0;
  for (; i < a_length; ++i) {
    if (b[i] == '\0' || FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  }
  return b[i] == '\0';
}

// True when `a` and `b` have the same length and the same bytes after folding.
inline bool SameAsciiWord(const char* a, const char* b) {
  size_t length = 0;
  while (a[length] != '\0') ++length;
  return SameAsciiWord(a, length, b);
}

}  // namespace halyard
