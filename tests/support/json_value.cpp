/*
 * Parses JSON text by recursive descent into a tree of JsonValue nodes. ParseJson runs one
 * JsonParser over the text; Value looks at the first character and hands over to the method for
 * that kind, and Object and Array call Value again for what they hold. All of them move the one
 * cursor i_, and a false return passes straight up to ParseJson, which then asks for the reason
 * and the offset. Lookups on the finished tree answer a missing member or element with a shared
 * null value, so they can be chained without checks.
 */
#include "tests/support/json_value.h"

#include <stdlib.h>
#include <string.h>

namespace test_support {

namespace {

// One static object, so the reference the lookups return stays valid for the rest of the program.
const JsonValue& NullValue() {
  static const JsonValue null;
  return null;
}

// Writes one code point as one to four bytes. For example 0xE9 is below 0x800: 0xC0 | 3 gives C3
// and 0x80 | 0x29 gives A9. Surrogates must be joined or refused before this call, as nothing here
// checks for them.
void AppendUtf8(unsigned long code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

// Keeps only a reference to the text, which must outlive the parser. It is a friend of JsonValue
// and fills the private fields directly.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  // A value alone is not enough: after trailing white space the cursor must be at the end, so "1
  // 2" fails.
  bool Document(JsonValue* value) {
    if (!Value(value, 0)) return false;
    SkipSpace();
    if (i_ != s_.size()) return Fail("text after the value");
    return true;
  }

  std::string error() const { return error_ + " at offset " + std::to_string(i_); }

 private:
  static constexpr int kMaxDepth = 64;

  // The first reason stays. Callers return at once without moving i_, so error() gives the offset
  // where parsing stopped.
  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Literal(const char* word) {
    const size_t n = strlen(word);
    if (s_.compare(i_, n, word) != 0) return Fail("unknown literal");
    i_ += n;
    return true;
  }

  bool Value(JsonValue* value, int depth) {
    // Bounds the recursion, and so the stack, on deeply nested input. The outermost value has
    // depth 0, so depth 64 still passes and 65 fails.
    if (depth > kMaxDepth) return Fail("nested too deep");
    SkipSpace();
    if (i_ >= s_.size()) return Fail("value expected");
    const char c = s_[i_];
    if (c == '{') return Object(value, depth);
    if (c == '[') return Array(value, depth);
    if (c == '"') {
      value->type_ = JsonValue::Type::String;
      return String(&value->string_);
    }
    if (c == 't' || c == 'f') {
      value->type_ = JsonValue::Type::Bool;
      value->boolean_ = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value->type_ = JsonValue::Type::Null;
      return Literal("null");
    }
    // Whatever starts no other kind of value ends up here, so a stray letter is reported by Number
    // as "value expected".
    value->type_ = JsonValue::Type::Number;
    return Number(&value->number_);
  }

  bool Object(JsonValue* value, int depth) {
    value->type_ = JsonValue::Type::Object;
    ++i_;
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      // Reached again after each comma, where a name must follow; {"a":1,} therefore fails at the
      // closing brace.
      SkipSpace();
      std::string key;
      if (i_ >= s_.size() || s_[i_] != '"') return Fail("member name expected");
      if (!String(&key)) return false;
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != ':') return Fail("':' expected");
      ++i_;
      JsonValue member;
      if (!Value(&member, depth + 1)) return false;
      // A name given twice is stored twice, in the order of the text. Has and operator[] stop at
      // the first, while members() shows both.
      value->members_.emplace_back(key, member);
      SkipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return Fail("',' or '}' expected");
    }
  }

  bool Array(JsonValue* value, int depth) {
    value->type_ = JsonValue::Type::Array;
    ++i_;
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      JsonValue element;
      // After a comma an element is required, so [1,] fails when Value meets the bracket.
      if (!Value(&element, depth + 1)) return false;
      value->array_.push_back(element);
      SkipSpace();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return Fail("',' or ']' expected");
    }
  }

  bool Hex4(unsigned long* code) {
    // Checked up front so that the loop can read four characters without testing for the end.
    if (i_ + 4 > s_.size()) return Fail("short \\u escape");
    *code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      *code <<= 4;
      if (h >= '0' && h <= '9') {
        *code |= static_cast<unsigned long>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        *code |= static_cast<unsigned long>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        *code |= static_cast<unsigned long>(h - 'A' + 10);
      } else {
        return Fail("bad hex digit in \\u escape");
      }
    }
    return true;
  }

  bool String(std::string* out) {
    ++i_;  // the opening quote
    out->clear();
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      // A backslash as the last character of the text leaves the loop and counts as an
      // unterminated string.
      if (i_ >= s_.size()) break;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          unsigned long code = 0;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned long low = 0;
            if (s_.compare(i_, 2, "\\u") != 0) return Fail("lone high surrogate");
            i_ += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return Fail("bad low surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return Fail("lone low surrogate");
          }
          AppendUtf8(code, out);
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    return Fail("unterminated string");
  }

  bool Number(double* out) {
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return Fail("digits expected");
    // A leading zero stands alone: of "012" only the 0 is taken, and the caller then fails on the
    // 1.
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return Fail("value expected");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      const size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      // Stricter than strtod, which would take "1." as a number.
      if (i_ == digits) return Fail("digits expected after '.'");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      const size_t digits = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == digits) return Fail("digits expected in the exponent");
    }
    *out = strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
  std::string error_;
};

bool JsonValue::Has(const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return true;
  }
  return false;
}

// Searches in text order. On a value that is no object members_ is empty, so the search falls
// through to the null value.
const JsonValue& JsonValue::operator[](const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return member.second;
  }
  return NullValue();
}

const JsonValue& JsonValue::operator[](size_t index) const {
  return type_ == Type::Array && index < array_.size() ? array_[index] : NullValue();
}

// Clears *value first, so nothing of an earlier parse remains. After a failure it may hold the
// part read up to the error. error may be null.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
  JsonParser parser(text);
  *value = JsonValue();
  if (parser.Document(value)) return true;
  if (error != nullptr) *error = parser.error();
  return false;
}

const char* JsonTypeName(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return "bool";
    case JsonValue::Type::Number: return "number";
    case JsonValue::Type::String: return "string";
    case JsonValue::Type::Array: return "array";
    case JsonValue::Type::Object: return "object";
  }
  return "?";
}

}  // namespace test_support
