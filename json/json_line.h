#pragma once
// One flat JSON object on one line, by the product's JSON writer: the form of
// halyard-peer's log lines and of a session's answers. Each call adds one
// member; Finish closes the object and adds the line feed.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "json/json_writer.h"

class JsonLine {
 public:
  JsonLine() { json_.BeginObject(); }

  // Byte strings (no code page): each byte reads back one for one.
  JsonLine& Str(const char* key, const char* value);
  JsonLine& Bytes(const char* key, const uint8_t* bytes, size_t length);
  // Text of the ANSI code page, such as a line a user typed.
  JsonLine& Text(const char* key, const std::string& text);
  JsonLine& Uint(const char* key, uint64_t value);
  JsonLine& Int(const char* key, int64_t value);
  JsonLine& Bool(const char* key, bool value);
  JsonLine& Code(const char* key, uint32_t value);
  JsonLine& Float(const char* key, float value);
  JsonLine& UintArray(const char* key, const uint32_t* values, size_t count);
  JsonLine& Hex(const char* key, const uint8_t* bytes, size_t length);

  std::string Finish() const { return json_.text() + "}\n"; }

 private:
  JsonWriter json_;
};
