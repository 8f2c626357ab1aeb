#include "tests/support/json_fields.h"

#include <stdlib.h>

namespace test_support {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
  }
  bool Eat(char c) {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipSpace();
    return i_ == s_.size();
  }

  bool String(std::string* out) {
    if (!Eat('"')) return false;
    out->clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          const long v = strtol(s_.substr(i_, 4).c_str(), nullptr, 16);
          if (v > 0xFF) return false;  // the peer escapes single bytes only
          out->push_back(static_cast<char>(v));
          i_ += 4;
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // A number, literal or array, kept as its text.
  bool Other(std::string* out) {
    SkipSpace();
    const size_t start = i_;
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (depth == 0 && (c == ',' || c == '}')) break;
      if (c == '"' || c == '{') return false;  // not flat
      ++i_;
    }
    *out = s_.substr(start, i_ - start);
    while (!out->empty() && out->back() == ' ') out->pop_back();
    return !out->empty() && depth == 0;
  }

  bool PeekQuote() {
    SkipSpace();
    return i_ < s_.size() && s_[i_] == '"';
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

bool ParseJsonObject(const std::string& text, Fields* fields) {
  fields->clear();
  Reader r(text);
  if (!r.Eat('{')) return false;
  if (r.Eat('}')) return r.AtEnd();
  do {
    std::string key, value;
    if (!r.String(&key) || !r.Eat(':')) return false;
    if (r.PeekQuote() ? !r.String(&value) : !r.Other(&value)) return false;
    (*fields)[key] = value;
  } while (r.Eat(','));
  return r.Eat('}') && r.AtEnd();
}

std::string Field(const Fields& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

}  // namespace test_support
