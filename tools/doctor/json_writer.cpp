/*
 * Builds JSON by appending to one string, with no tree kept. Keys and values first pass through
 * BeforeValue, which decides on the comma from a stack with one flag for each open container.
 * Callers must close what they open and give a Key before each value in an object, since nothing
 * here checks it.
 */
#include "json_writer.h"

#include <windows.h>

#include <math.h>
#include <stdio.h>

namespace doctor {

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

}  // namespace

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (wchar_t c : Widen(text)) {
    switch (c) {
      case L'"':
        out += "\\\"";
        break;
      case L'\\':
        out += "\\\\";
        break;
      case L'\n':
        out += "\\n";
        break;
      case L'\r':
        out += "\\r";
        break;
      case L'\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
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

// A value right after its key takes no comma, because Key has already dealt with it. Key a, 1, Key
// b, 2 in an object gives {"a":1,"b":2}: only the second Key finds the flag set.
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

void JsonWriter::String(const std::string& text) {
  BeforeValue();
  out_ += JsonQuoted(text);
}

void JsonWriter::Number(double value) {
  if (!isfinite(value)) {
    // Null calls BeforeValue itself, so this must come before the call below; two calls for one
    // value would put a comma after the key.
    Null();
    return;
  }
  BeforeValue();
  char text[40];
  if (value == floor(value) && fabs(value) < 1e15) {
    snprintf(text, sizeof text, "%.0f", value);
  } else {
    snprintf(text, sizeof text, "%.3f", value);
  }
  out_ += text;
}

void JsonWriter::Integer(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

}  // namespace doctor
