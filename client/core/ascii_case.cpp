/*
 * Folds A-Z onto a-z to compare words; for "Port" and "Ports" the final test sees '\0' against
 * 's'.
 */
#include "ascii_case.h"

namespace halyard {

char FoldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameAsciiWord(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldAsciiCase(*a) != FoldAsciiCase(*b)) return false;
  }
  return *a == *b;
}

}  // namespace halyard
