#pragma once
// A small JSON writer: objects, arrays, strings, numbers, booleans and null,
// written in order into one text. Strings come in the system's ANSI code page
// (paths, system messages) and go out as ASCII: quotes, backslashes and
// control characters escaped, everything outside ASCII as \uXXXX of its
// UTF-16 form, so the output is valid JSON whatever the console's code page.
#include <stdint.h>

#include <string>
#include <vector>

namespace doctor {

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Inside an object, the next value's key.
  void Key(const std::string& key);

  void String(const std::string& text);
  void Number(double value);  // whole numbers without a fraction; non-finite as null
  void Integer(int64_t value);
  void Bool(bool value);
  void Null();

  const std::string& text() const { return out_; }

 private:
  void BeforeValue();
  void WriteString(const std::string& text);

  std::string out_;
  // One entry per open object or array: true once it holds a member.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// `text` (ANSI code page) as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& text);

}  // namespace doctor
