#include "frontend/command_words.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandWords(const char* line, size_t length,
                                           LeadByteTest is_lead_byte) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < length && IsBlank(line[i])) ++i;
    if (i == length) return words;
    std::string word;
    bool quoted = false;
    while (i < length && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < length && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < length && line[i] == '"') {
          word.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            word.push_back('"');
            ++i;
          }
          // An even run leaves the quote to the next turn.
        } else {
          word.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < length && line[i + 1] == '"') {
          // msvcrt.dll's rule: "" inside quotes gives one quote and ends
          // the quoting (later runtimes keep it on).
          word.push_back('"');
          i += 2;
          quoted = false;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        if (is_lead_byte != nullptr && i + 1 < length &&
            is_lead_byte(static_cast<unsigned char>(line[i]))) {
          word.push_back(line[i]);  // and its trail byte, whatever it is
          ++i;
        }
        word.push_back(line[i]);
        ++i;
      }
    }
    words.push_back(word);
  }
}
