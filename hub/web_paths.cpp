/*
 * Turns a request target into a relative Windows path, or refuses it, and picks a content type
 * from a file name. PanelPath drops the query, decodes the percent escapes once, splits the result
 * at slashes and only then judges each segment, so an encoded dot or slash meets the same checks
 * as a plain one. All of this works on strings alone, without asking the file system.
 */
#include "hub/web_paths.h"

#include <string.h>

#include <vector>

namespace {

// Longer targets are not panel files.
constexpr size_t kMaxPathBytes = 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: in "/a%4" the percent sign is at index 2, 2 + 2
      // reaches the size 4, and the target is refused.
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = high < 0 ? -1 : HexValue(text[i + 2]);
      if (low < 0) return false;
      // "%2e" gives 2 * 16 + 14 = 46, a dot. The result is not scanned again, so "%252e" becomes
      // the plain text "%2e".
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    out->push_back(c);
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = Lower(c);
  return lower;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with the superscript digits),
// CONIN$, CONOUT$: with any extension, the device itself.
bool IsDeviceName(const std::string& name) {
  // The cut is at the first dot, not the last: "nul.tar.gz" is judged as "nul", and "con .txt" as
  // "con" once its blank is dropped.
  std::string base = LowerText(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kNames[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* known : kNames) {
    if (base == known) return true;
  }
  // A base shorter than three characters fails both comparisons, so substr(3) below stays in
  // range.
  if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0) return false;
  const std::string digit = base.substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  // ¹ ² ³ in UTF-8.
  return digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

bool GoodSegment(const std::string& segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  const char last = segment.back();
  if (last == '.' || last == ' ') return false;
  for (char c : segment) {
    // Without the unsigned form, UTF-8 bytes from 0x80 up could be negative and be refused as
    // control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || strchr("\\:*?\"<>|", c) != nullptr) return false;
  }
  return !IsDeviceName(segment);
}

}  // namespace

bool PanelPath(const std::string& target, std::string* relative) {
  const std::string raw = target.substr(0, target.find('?'));
  if (raw.empty() || raw[0] != '/' || raw.size() > kMaxPathBytes) return false;
  // Backslashes are refused before and after decoding: no spelling of a
  // Windows separator is a name's part.
  if (raw.find('\\') != std::string::npos) return false;
  std::string path;
  if (!Decode(raw, &path)) return false;
  std::vector<std::string> segments;
  size_t start = 1;
  for (;;) {
    const size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // "/" and "/knobs/": the folder's index.html.
  if (segments.back().empty()) segments.back() = "index.html";
  // From here a refusal can leave the segments accepted so far in *relative, so callers may use it
  // only after true.
  relative->clear();
  for (const std::string& segment : segments) {
    if (!GoodSegment(segment)) return false;
    if (!relative->empty()) relative->push_back('\\');
    *relative += segment;
  }
  return true;
}

const char* ContentTypeFor(const std::string& relative) {
  const size_t dot = relative.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : LowerText(relative.substr(dot + 1));
  if (extension == "html" || extension == "htm") return "text/html; charset=utf-8";
  if (extension == "js" || extension == "mjs") return "text/javascript; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "json") return "application/json";
  if (extension == "png") return "image/png";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "txt") return "text/plain; charset=utf-8";
  if (extension == "ico") return "image/x-icon";
  return "application/octet-stream";
}
