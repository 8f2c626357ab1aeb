/*
 * Judges a line by its first bytes: a Host header is tried first, then a request line, whose
 * leading capitals are taken as the method.
 */
#include "hub/http_lines.h"

#include <string.h>

namespace {

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "CONNECT", "TRACE"};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool LooksLikeHttp(const std::string& line) {
  static const char kHost[] = "host:";
  bool host = line.size() >= 5;
  for (size_t i = 0; host && i < 5; ++i) {
    const char c = line[i];
    host = (IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c) == kHost[i];
  }
  if (host) return true;
  size_t method_end = 0;
  while (method_end < line.size() && IsUpper(line[method_end])) ++method_end;
  if (method_end == 0 || method_end >= line.size() || line[method_end] != ' ') return false;
  const std::string method = line.substr(0, method_end);
  const char* target = line.c_str() + method_end + 1;
  for (const char* known : kMethods) {
    if (method == known && target[0] == '/') return true;
  }
  // Any other method: a target, one blank, and the protocol's name.
  const char* blank = strchr(target, ' ');
  // An empty target does not count: "FOO a HTTP/1.1" matches, but with nothing between the two
  // blanks it is no request.
  return blank != nullptr && blank != target && strncmp(blank + 1, "HTTP/", 5) == 0;
}
