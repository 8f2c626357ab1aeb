#pragma once
// Ordinal comparison that folds only the ASCII letters A-Z onto a-z. The
// configuration's keywords and addresses are ASCII, so the answer is the same
// in every locale (a locale-aware comparison under a Turkish locale does not
// match "ipv4" with "IPv4"); bytes from 0x80 up are compared as they are.

namespace halyard {

char FoldAsciiCase(char c);

// True when `a` and `b` have the same length and the same bytes after folding.
bool SameAsciiWord(const char* a, const char* b);

}  // namespace halyard
