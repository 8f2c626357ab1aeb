/*
 * Builds the object by appending to one string. Each value method writes its key through Key, then
 * the value, and returns the line so that calls can be chained. Finish closes a copy, so the line
 * itself stays open. Keys are not checked for duplicates.
 */
#include "json_line.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace halyard_peer {

namespace {
const char kHexDigits[] = "0123456789abcdef";
}

void AppendJsonEscaped(std::string* out, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(b));
    } else if (b >= 0x20 && b < 0x7F) {
      out->push_back(static_cast<char>(b));
    } else {
      out->append("\\u00");
      out->push_back(kHexDigits[b >> 4]);
      out->push_back(kHexDigits[b & 15]);
    }
  }
}

std::string HexOf(const uint8_t* bytes, size_t length) {
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 15]);
  }
  return out;
}

void JsonLine::Key(const char* key) {
  // A length of 1 means only the opening brace is there, so the first key gets no comma.
  if (text_.size() > 1) text_.push_back(',');
  text_.push_back('"');
  AppendJsonEscaped(&text_, reinterpret_cast<const uint8_t*>(key), strlen(key));
  text_.append("\":");
}

JsonLine& JsonLine::Str(const char* key, const char* value) {
  return Bytes(key, reinterpret_cast<const uint8_t*>(value), strlen(value));
}

JsonLine& JsonLine::Bytes(const char* key, const uint8_t* bytes, size_t length) {
  Key(key);
  text_.push_back('"');
  AppendJsonEscaped(&text_, bytes, length);
  text_.push_back('"');
  return *this;
}

JsonLine& JsonLine::Uint(const char* key, uint64_t value) {
  Key(key);
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(value));
  text_.append(buffer);
  return *this;
}

JsonLine& JsonLine::Int(const char* key, int64_t value) {
  Key(key);
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  text_.append(buffer);
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
  Key(key);
  text_.append(value ? "true" : "false");
  return *this;
}

JsonLine& JsonLine::Code(const char* key, uint32_t value) {
  Key(key);
  char buffer[16];
  snprintf(buffer, sizeof buffer, "\"0x%08X\"", static_cast<unsigned>(value));
  text_.append(buffer);
  return *this;
}

JsonLine& JsonLine::Float(const char* key, float value) {
  // These two cases come before Key because Str writes the key itself; after it, the key would
  // appear twice.
  if (isnan(value)) return Str(key, "nan");
  if (isinf(value)) return Str(key, value < 0 ? "-inf" : "inf");
  Key(key);
  char buffer[48];
  // Nine significant digits are enough to read the same float back: 0.1f is written as
  // 0.100000001.
  snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
  text_.append(buffer);
  // Keeps whole numbers recognisable as floats: 5 becomes 5.0, while 1e+10 already has its
  // exponent.
  if (strpbrk(buffer, ".e") == nullptr) text_.append(".0");
  return *this;
}

JsonLine& JsonLine::UintArray(const char* key, const uint32_t* values, size_t count) {
  Key(key);
  text_.push_back('[');
  for (size_t i = 0; i < count; ++i) {
    char buffer[16];
    // The longest element, a comma and ten digits, fits the buffer with its NUL.
    snprintf(buffer, sizeof buffer, "%s%u", i == 0 ? "" : ",", static_cast<unsigned>(values[i]));
    text_.append(buffer);
  }
  text_.push_back(']');
  return *this;
}

JsonLine& JsonLine::Hex(const char* key, const uint8_t* bytes, size_t length) {
  Key(key);
  text_.push_back('"');
  text_.append(HexOf(bytes, length));
  text_.push_back('"');
  return *this;
}

}  // namespace halyard_peer
