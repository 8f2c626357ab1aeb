/*
 * Writes each member as a key followed by a value through one JsonWriter, in call order, and
 * returns the line itself so that calls can be chained.
 */
#include "json/json_line.h"

#include <string.h>

JsonLine& JsonLine::Str(const char* key, const char* value) {
  // The length stops at the first zero byte, so a value that may contain one has to go through
  // Bytes.
  return Bytes(key, reinterpret_cast<const uint8_t*>(value), strlen(value));
}

JsonLine& JsonLine::Bytes(const char* key, const uint8_t* bytes, size_t length) {
  json_.Key(key);
  json_.Bytes(bytes, length);
  return *this;
}

JsonLine& JsonLine::Text(const char* key, const std::string& text) {
  json_.Key(key);
  json_.String(text);
  return *this;
}

JsonLine& JsonLine::Uint(const char* key, uint64_t value) {
  json_.Key(key);
  json_.Unsigned(value);
  return *this;
}

JsonLine& JsonLine::Int(const char* key, int64_t value) {
  json_.Key(key);
  json_.Integer(value);
  return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
  json_.Key(key);
  json_.Bool(value);
  return *this;
}

JsonLine& JsonLine::Code(const char* key, uint32_t value) {
  json_.Key(key);
  json_.Code(value);
  return *this;
}

JsonLine& JsonLine::Float(const char* key, float value) {
  json_.Key(key);
  // Infinities and NaN come out as strings, so a reader of this member must accept both forms.
  json_.Float(value);
  return *this;
}

JsonLine& JsonLine::UintArray(const char* key, const uint32_t* values, size_t count) {
  json_.Key(key);
  json_.BeginArray();
  // With a count of zero, values is not read and the member is an empty array.
  for (size_t i = 0; i < count; ++i) json_.Unsigned(values[i]);
  json_.EndArray();
  return *this;
}

JsonLine& JsonLine::Hex(const char* key, const uint8_t* bytes, size_t length) {
  json_.Key(key);
  json_.Hex(bytes, length);
  return *this;
}
