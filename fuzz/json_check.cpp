/*
 * Checks a JSON text by recursive descent in a single forward pass, with one cursor shared by all
 * the parsing methods. Each method consumes what it recognises and returns false at the first
 * mismatch; nothing backs up or recovers, so a false ends the whole parse. Objects and arrays call
 * back into the value parser for their contents, and only the outermost object stores its members.
 */
#include "fuzz/json_check.h"

namespace fuzz_json {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  bool Object(std::map<std::string, std::string>* members) {
    if (!Take('{')) return false;
    Space();
    if (Take('}')) return true;
    for (;;) {
      Space();
      std::string key;
      if (!String(&key)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      // Start and cursor enclose the value without the spaces around it: in {"a": 1.50 } they are
      // 6 and 10, so "1.50" is stored as written.
      const size_t start = i_;
      std::string decoded;
      const bool is_string = Peek() == '"';
      if (!(is_string ? String(&decoded) : Value())) return false;
      // Nested objects are parsed with a null map, so their keys are checked for syntax but not
      // for repeats.
      if (members != nullptr) {
        if (members->count(key) != 0) return false;
        (*members)[key] = is_string ? decoded : s_.substr(start, i_ - start);
      }
      Space();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  bool AtEnd() const { return i_ == s_.size(); }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Take(char c) {
    // Peek also gives a zero byte at the end, so the bounds test keeps that from matching a real
    // one.
    if (Peek() != c || i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool Word(const char* w) {
    for (; *w != '\0'; ++w) {
      if (!Take(*w)) return false;
    }
    return true;
  }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool Value() {
    // Bounds the recursion, and so the stack: a member's value is level 1, and level 65 is
    // refused. Failures leave the depth raised, which is harmless as they end the parse.
    if (++depth_ > 64) return false;
    bool ok;
    switch (Peek()) {
      case '{': ok = Object(nullptr); break;
      case '[': ok = Array(); break;
      case '"': { std::string ignored; ok = String(&ignored); break; }
      case 't': ok = Word("true"); break;
      case 'f': ok = Word("false"); break;
      case 'n': ok = Word("null"); break;
      default: ok = Number();
    }
    --depth_;
    return ok;
  }

  bool Array() {
    if (!Take('[')) return false;
    Space();
    if (Take(']')) return true;
    for (;;) {
      Space();
      if (!Value()) return false;
      Space();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Number() {
    Take('-');
    // A leading zero stands alone: in 01 the number ends after 0, and the caller then refuses the
    // 1.
    if (Take('0')) {
    } else if (Digit(Peek())) {
      while (Digit(Peek())) ++i_;
    } else {
      return false;
    }
    if (Take('.')) {
      if (!Digit(Peek())) return false;
      while (Digit(Peek())) ++i_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digit(Peek())) return false;
      while (Digit(Peek())) ++i_;
    }
    return true;
  }

  // Decodes \uXXXX escapes below 0x100 to their byte, others to '?'.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      const unsigned char c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      const char e = Peek();
      ++i_;
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          int v = 0;
          for (int k = 0; k < 4; ++k) {
            const int h = HexDigit(Peek());
            if (h < 0) return false;
            v = v * 16 + h;
            ++i_;
          }
          out->push_back(v < 0x100 ? static_cast<char>(v) : '?');
          break;
        }
        default:
          return false;
      }
    }
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& s_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

// Pass an empty map: entries already in it count as repeated keys, and members read before a
// failure stay in it.
bool ParseObject(const std::string& text, std::map<std::string, std::string>* members) {
  Reader r(text);
  r.Space();
  if (!r.Object(members)) return false;
  r.Space();
  return r.AtEnd();
}

}  // namespace fuzz_json
