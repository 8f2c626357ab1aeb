/*
 * Turns the script text into rules and, later, a rule into the bytes to send. ParseScript walks
 * the lines and gives each to ParseLine, which peels off words: "on", then the trigger, then the
 * action. What follows "send" goes to ParseSendBytes, which cuts it into literal runs and
 * placeholders. RuleMatches and ExpandRule work on the finished rules, so syntax errors show up
 * while parsing and not while a client is connected.
 */
#include "reply_script.h"

#include <stdlib.h>
#include <string.h>

#include "client/core/ascii_case.h"
#include "wire_format.h"

namespace halyard_peer {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Gives 0 to 15, or -1 for a character that is not a hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits off the next word of *rest.
std::string NextWord(std::string* rest) {
  size_t i = 0;
  while (i < rest->size() && IsSpace((*rest)[i])) ++i;
  size_t j = i;
  while (j < rest->size() && !IsSpace((*rest)[j])) ++j;
  // When only blanks are left, i and j both equal the size and substr gives an empty word. Callers
  // take that as the end of the line.
  std::string word = rest->substr(i, j - i);
  rest->erase(0, j);
  return word;
}

// Tries the fixed words first, then the message type names, then a type code. Only the fields that
// belong to the trigger found are set; the others keep their defaults.
bool ParseTrigger(const std::string& word, ScriptRule* rule) {
  if (halyard::SameAsciiWord(word.c_str(), "connect")) {
    rule->trigger = ScriptRule::Trigger::Connect;
    return true;
  }
  if (halyard::SameAsciiWord(word.c_str(), "any")) {
    rule->trigger = ScriptRule::Trigger::Any;
    return true;
  }
  if (KindFromName(word.c_str(), &rule->kind)) {
    rule->trigger = ScriptRule::Trigger::Kind;
    return true;
  }
  // Ten characters are "0x" and at most eight digits, so a code such as 0xF0000017 fits in 32
  // bits.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') && word.size() <= 10) {
    char* end = nullptr;
    const unsigned long v = strtoul(word.c_str() + 2, &end, 16);
    // The number has to reach the end of the word: 0x12G stops at the G and is refused.
    if (*end == '\0') {
      rule->trigger = ScriptRule::Trigger::TypeCode;
      rule->type_code = static_cast<uint32_t>(v);
      return true;
    }
  }
  return false;
}

// Builds the pieces in the order of the text. "01 {send_id} 02" becomes a literal of one byte, a
// SendId piece and another literal of one byte, which ExpandRule turns into 6 bytes. On failure
// the rule may already hold some pieces, so the caller must drop it.
bool ParseSendBytes(const std::string& text, ScriptRule* rule, std::string* why) {
  ScriptRule::Piece literal;
  int high = -1;  // first digit of a byte waiting for its second
  // Ends the current run of literal bytes. It has to run before a placeholder is added and once at
  // the end, or bytes would be lost or land on the wrong side of the placeholder.
  auto flush_literal = [&]() {
    if (!literal.bytes.empty()) rule->pieces.push_back(literal);
    literal.bytes.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Blanks leave high untouched, so even "0 c" is the single byte 0x0c.
    if (IsSpace(c)) continue;
    if (c == '{') {
      const size_t close = text.find('}', i);
      // Without a closing brace the name is empty and matches no placeholder, so the code that
      // moves i to close runs only with a real position.
      const std::string name = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
      ScriptRule::Piece piece;
      if (name == "send_id") {
        piece.what = ScriptRule::Piece::What::SendId;
      } else if (name == "event_id") {
        piece.what = ScriptRule::Piece::What::EventId;
      } else {
        *why = "unknown placeholder at \"" + text.substr(i) + "\"";
        return false;
      }
      // A placeholder stands for whole bytes and cannot begin between the two digits of one.
      if (high >= 0) {
        *why = "odd number of hex digits before a placeholder";
        return false;
      }
      flush_literal();
      rule->pieces.push_back(piece);
      i = close;
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) {
      *why = std::string("\"") + c + "\" is not a hex digit";
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      // The first digit is the upper half: for "a3", high is 10 and v is 3, which gives 0xa3.
      literal.bytes.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) {
    *why = "odd number of hex digits";
    return false;
  }
  flush_literal();
  if (rule->pieces.empty()) {
    *why = "send needs bytes";
    return false;
  }
  return true;
}

// Takes the line by value because NextWord eats it from the front. What is left after the action
// word is either checked to be empty (close) or parsed as bytes (send).
bool ParseLine(std::string rest, ScriptRule* rule, std::string* why) {
  const std::string on = NextWord(&rest);
  if (!halyard::SameAsciiWord(on.c_str(), "on")) {
    *why = "a rule starts with \"on\"";
    return false;
  }
  const std::string event = NextWord(&rest);
  if (event.empty() || !ParseTrigger(event, rule)) {
    *why = "\"" + event + "\" is not a message type, type code, any or connect";
    return false;
  }
  const std::string action = NextWord(&rest);
  if (halyard::SameAsciiWord(action.c_str(), "close")) {
    rule->action = ScriptRule::Action::Close;
    if (!NextWord(&rest).empty()) {
      *why = "close takes nothing after it";
      return false;
    }
    return true;
  }
  if (halyard::SameAsciiWord(action.c_str(), "send")) {
    rule->action = ScriptRule::Action::Send;
    // The remainder goes over whole, not word by word, since blanks may stand anywhere between
    // digits.
    return ParseSendBytes(rest, rule, why);
  }
  *why = "the action \"" + action + "\" is not send or close";
  return false;
}

}  // namespace

// Replaces what was in *rules and stops at the first bad line. The rules of the lines before it
// are then still in *rules, so a caller must look at the result before using them.
bool ParseScript(const std::string& text, std::vector<ScriptRule>* rules, std::string* error) {
  rules->clear();
  size_t start = 0;
  int line_number = 0;
  // start may equal the size, so text without a final newline and empty text work too. For "a\n"
  // the second round sees an empty line, skips it and leaves start at 3, past the size of 2, which
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    // Skipped lines have already been counted, so the numbers in errors and in rule.line match the
    // file. IsSpace also covers the '\r' of Windows line ends.
    if (first == line.size() || line[first] == '#') continue;
    ScriptRule rule;
    rule.line = line_number;
    std::string why;
    if (!ParseLine(line.substr(first), &rule, &why)) {
      *error = "line " + std::to_string(line_number) + ": " + why;
      return false;
    }
    rules->push_back(rule);
  }
  return true;
}

bool RuleMatches(const ScriptRule& rule, const ClientMessage& message) {
  switch (rule.trigger) {
    case ScriptRule::Trigger::Connect:
      return false;
    case ScriptRule::Trigger::Any:
      return true;
    case ScriptRule::Trigger::Kind:
      return rule.kind == message.kind;
    case ScriptRule::Trigger::TypeCode:
      return rule.type_code == message.type_code;
  }
  return false;
}

// Joins the pieces in order. A placeholder adds four bytes even when message is null, so the
// length does not depend on what fired the rule.
Bytes ExpandRule(const ScriptRule& rule, const ClientMessage* message) {
  Bytes out;
  for (const ScriptRule::Piece& piece : rule.pieces) {
    if (piece.what == ScriptRule::Piece::What::Literal) {
      out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
      continue;
    }
    uint32_t value = 0;
    if (message != nullptr) {
      value = piece.what == ScriptRule::Piece::What::SendId ? message->send_id : message->event_id;
    }
    uint8_t word[4];
    StoreU32(word, value);
    out.insert(out.end(), word, word + 4);
  }
  return out;
}

}  // namespace halyard_peer
