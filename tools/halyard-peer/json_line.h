#pragma once
// Builds one JSON object on one line. Every byte string is escaped so that the
// line is plain ASCII whatever a client sent: printable ASCII stays, quote and
// backslash are escaped, and control and non-ASCII bytes become \u00XX.
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace halyard_peer {

class JsonLine {
 public:
  JsonLine() : text_("{") {}

  JsonLine& Str(const char* key, const char* value);
  JsonLine& Bytes(const char* key, const uint8_t* bytes, size_t length);
  JsonLine& Uint(const char* key, uint64_t value);
  JsonLine& Int(const char* key, int64_t value);
  JsonLine& Bool(const char* key, bool value);
  // A 32-bit value written as the string "0x" and eight upper-case digits.
  JsonLine& Code(const char* key, uint32_t value);
  // A float as a JSON number (always with a point or exponent); a value that
  // JSON cannot hold (infinity, not a number) as a string.
  JsonLine& Float(const char* key, float value);
  JsonLine& UintArray(const char* key, const uint32_t* values, size_t count);
  // Lower-case hex digits of the bytes, two per byte, nothing between.
  JsonLine& Hex(const char* key, const uint8_t* bytes, size_t length);

  // The object closed, with a line feed.
  std::string Finish() const { return text_ + "}\n"; }

 private:
  void Key(const char* key);
  std::string text_;
};

// Appends the escaped bytes (without quotes) to out.
void AppendJsonEscaped(std::string* out, const uint8_t* bytes, size_t length);
std::string HexOf(const uint8_t* bytes, size_t length);

}  // namespace halyard_peer
