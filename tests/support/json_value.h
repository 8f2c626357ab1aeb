#pragma once
// A strict JSON parser for tests that read a program's JSON output: the whole
// grammar (objects, arrays, strings with every escape, numbers, literals),
// strings decoded to UTF-8. A test checks fields, never the text's layout.
#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class JsonValue {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  bool is_bool() const { return type_ == Type::Bool; }
  bool is_number() const { return type_ == Type::Number; }
  bool is_string() const { return type_ == Type::String; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_object() const { return type_ == Type::Object; }

  bool boolean() const { return boolean_; }
  double number() const { return number_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& array() const { return array_; }
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }

  bool Has(const std::string& key) const;
  // The member, or a null value when there is none (or this is no object).
  const JsonValue& operator[](const std::string& key) const;
  // The element, or a null value past the end (or when this is no array).
  const JsonValue& operator[](size_t index) const;
  size_t size() const { return type_ == Type::Array ? array_.size() : members_.size(); }

 private:
  friend class JsonParser;
  Type type_ = Type::Null;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// One JSON value with nothing but white space around it. False, with where
// and why in *error, when the text is not JSON.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);

// "string", "number", ... for failure messages.
const char* JsonTypeName(JsonValue::Type type);

}  // namespace test_support
