/*
 * Builds JSON by appending to a single string in call order, placing the commas itself. Keys,
 * values and opening brackets pass through BeforeValue, which consults a stack with one flag per
 * open container and a mark that a key was just written. Callers must pair each Begin with its End
 * and follow each key with exactly one value. JsonQuoted and HexOf need no writer and also serve
 * on their own.
 */
#include "json/json_writer.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The UTF-16 code units of ANSI text.
std::u16string Widen(const std::string& text) {
  if (text.empty()) return std::u16string();
#ifdef _WIN32
  // The first call only measures. As the size is passed explicitly, no terminating zero is counted
  // or written.
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::u16string();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return std::u16string(wide.begin(), wide.end());
#else
  std::u16string out;
  // The step through unsigned char keeps 0xE9 as U+00E9; a negative char would be extended to
  // 0xFFE9.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
#endif
}

void AppendEscapedBytes(std::string* out, const uint8_t* bytes, size_t length) {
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

}  // namespace

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  // Room for a backslash, the u, four digits and the terminating zero: seven bytes.
  char escape[8];
  for (char16_t c : Widen(text)) {
    switch (c) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // A character beyond U+FFFF arrives as two surrogate units, each escaped separately,
          // which is how JSON spells it.
          snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.push_back(static_cast<char>(c));
        }
        break;
    }
  }
  out.push_back('"');
  return out;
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

// For {"a":1,"b":2}, the key "a" finds the flag false and sets it, its value only clears
// after_key_, and the key "b" finds the flag true and writes the comma. At the top level the stack
// is empty and no separator is added.
void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
  }
}

void JsonWriter::BeginObject() {
  // This has to run before the push, so that the comma and the flag belong to the enclosing
  // container.
  BeforeValue();
  out_.push_back('{');
  has_member_.push_back(false);
}

void JsonWriter::EndObject() {
  has_member_.pop_back();
  out_.push_back('}');
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  has_member_.push_back(false);
}

void JsonWriter::EndArray() {
  has_member_.pop_back();
  out_.push_back(']');
}

void JsonWriter::Key(const std::string& key) {
  BeforeValue();
  out_ += JsonQuoted(key);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::BeginObject(const std::string& key) {
  Key(key);
  BeginObject();
}

void JsonWriter::BeginArray(const std::string& key) {
  Key(key);
  BeginArray();
}

void JsonWriter::Member(const std::string& key, const std::string& value) {
  Key(key);
  String(value);
}

// Without this overload a literal would pick the bool one, since pointer to bool is a built-in
// conversion and preferred. The pointer must not be null, as a std::string is made from it.
void JsonWriter::Member(const std::string& key, const char* value) {
  Key(key);
  String(value);
}

void JsonWriter::Member(const std::string& key, bool value) {
  Key(key);
  Bool(value);
}

void JsonWriter::Member(const std::string& key, double value) {
  Key(key);
  Number(value);
}

void JsonWriter::NullMember(const std::string& key) {
  Key(key);
  Null();
}

void JsonWriter::String(const std::string& text) {
  BeforeValue();
  out_ += JsonQuoted(text);
}

void JsonWriter::Bytes(const uint8_t* bytes, size_t length) {
  BeforeValue();
  out_.push_back('"');
  AppendEscapedBytes(&out_, bytes, length);
  out_.push_back('"');
}

void JsonWriter::Number(double value) {
  if (!isfinite(value)) {
    // Null calls BeforeValue itself. Calling it here as well would use up the key's mark and then
    // put a comma between key and value.
    Null();
    return;
  }
  BeforeValue();
  char text[40];
  // 3.0 is written as 3 and 2.5 as 2.500; fractions are rounded to thousandths.
  if (value == floor(value) && fabs(value) < 1e15) {
    snprintf(text, sizeof text, "%.0f", value);
  } else {
    snprintf(text, sizeof text, "%.3f", value);
  }
  out_ += text;
}

void JsonWriter::Float(float value) {
  if (isnan(value)) {
    String("nan");
    return;
  }
  if (isinf(value)) {
    String(value < 0 ? "-inf" : "inf");
    return;
  }
  BeforeValue();
  char text[48];
  // Nine significant digits are enough to read back the same float.
  snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  out_ += text;
  // 3 becomes 3.0, while 1e+10 already shows an exponent and stays as it is.
  if (strpbrk(text, ".e") == nullptr) out_ += ".0";
}

void JsonWriter::Integer(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Unsigned(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Code(uint32_t value) {
  BeforeValue();
  char text[16];
  // JSON has no hexadecimal numbers, hence the quotes: 5 is written as "0x00000005".
  snprintf(text, sizeof text, "\"0x%08X\"", static_cast<unsigned>(value));
  out_ += text;
}

void JsonWriter::Hex(const uint8_t* bytes, size_t length) {
  BeforeValue();
  out_.push_back('"');
  // Hex digits never need escaping, so they go between the quotes directly.
  out_ += HexOf(bytes, length);
  out_.push_back('"');
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}
