#pragma once
// The product's one JSON writer: objects, arrays, strings, numbers, booleans
// and null, written in order into one text, always plain ASCII.
//
// Strings come in two kinds, told apart by where they come from:
// - String: text of the system's ANSI code page (paths, system messages, what
//   a user typed). Quotes, backslashes and \n \r \t get their short escapes,
//   other control characters and everything outside ASCII become \uXXXX of
//   its UTF-16 form, so the text reads back as the user saw it whatever the
//   console's code page.
// - Bytes: bytes with no code page (what a client sent on the wire). Quote
//   and backslash are escaped, printable ASCII stays, every other byte becomes
//   \u00XX, so each byte can be read back one for one.
//
// Builds without windows.h too (the peer's core and fuzzers run natively);
// there the ANSI code page is taken as Latin-1.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Inside an object, the next value's key (ANSI text).
  void Key(const std::string& key);
  // Inside an object, the key and then the new object or array.
  void BeginObject(const std::string& key);
  void BeginArray(const std::string& key);

  // Inside an object, a whole member: the key and its value, written as
  // String (text), Bool, Integer or Unsigned (whole numbers) or Number
  // (double). A string literal stays text (not a bool).
  void Member(const std::string& key, const std::string& value);
  void Member(const std::string& key, const char* value);
  void Member(const std::string& key, bool value);
  void Member(const std::string& key, double value);
  template <typename Whole,
            typename = std::enable_if_t<std::is_integral<Whole>::value && !std::is_same<Whole, bool>::value>>
  void Member(const std::string& key, Whole value) {
    Key(key);
    if (std::is_signed<Whole>::value) {
      Integer(static_cast<int64_t>(value));
    } else {
      Unsigned(static_cast<uint64_t>(value));
    }
  }
  // The key and null: a member whose value is absent.
  void NullMember(const std::string& key);

  void String(const std::string& text);
  void Bytes(const uint8_t* bytes, size_t length);
  void Number(double value);  // whole numbers without a fraction; non-finite as null
  // A float that always shows a point or an exponent; a value that JSON cannot
  // hold (infinity, not a number) as the string "inf", "-inf" or "nan".
  void Float(float value);
  void Integer(int64_t value);
  void Unsigned(uint64_t value);
  // A 32-bit value as the string "0x" and eight upper-case hex digits.
  void Code(uint32_t value);
  // The bytes as a string of lower-case hex digits, two per byte.
  void Hex(const uint8_t* bytes, size_t length);
  void Bool(bool value);
  void Null();

  const std::string& text() const { return out_; }

 private:
  void BeforeValue();

  std::string out_;
  // One entry per open object or array: true once it holds a member.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

// `text` (ANSI code page) as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& text);
// Lower-case hex digits of the bytes, two per byte, nothing between.
std::string HexOf(const uint8_t* bytes, size_t length);
