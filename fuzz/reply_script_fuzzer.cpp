// Fuzzes halyard-peer's reply-script reader. A script is either taken whole
// or refused with the number of a line it has; a taken script reads back the
// same when its rules are written out again, and a send rule expands to its
// bytes with the message's fields in place of the placeholders.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "message_decode.h"
#include "reply_script.h"
#include "wire_format.h"

namespace {

using namespace halyard_peer;

std::string Trigger(const ScriptRule& r) {
  switch (r.trigger) {
    case ScriptRule::Trigger::Connect:
      return "connect";
    case ScriptRule::Trigger::Any:
      return "any";
    case ScriptRule::Trigger::Kind:
      return KindName(r.kind);
    case ScriptRule::Trigger::TypeCode: {
      char code[16];
      snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(r.type_code));
      return code;
    }
  }
  return "?";
}

// The rule as a script line.
std::string Write(const ScriptRule& r) {
  std::string line = "on " + Trigger(r);
  if (r.action == ScriptRule::Action::Close) return line + " close";
  line += " send";
  for (const ScriptRule::Piece& p : r.pieces) {
    switch (p.what) {
      case ScriptRule::Piece::What::Literal:
        for (uint8_t b : p.bytes) {
          char hex[4];
          snprintf(hex, sizeof hex, " %02x", b);
          line += hex;
        }
        break;
      case ScriptRule::Piece::What::SendId:
        line += " {send_id}";
        break;
      case ScriptRule::Piece::What::EventId:
        line += " {event_id}";
        break;
    }
  }
  return line;
}

bool SameRule(const ScriptRule& a, const ScriptRule& b) {
  if (a.trigger != b.trigger || a.action != b.action || a.pieces.size() != b.pieces.size())
    return false;
  if (a.trigger == ScriptRule::Trigger::Kind && a.kind != b.kind) return false;
  if (a.trigger == ScriptRule::Trigger::TypeCode && a.type_code != b.type_code) return false;
  for (size_t i = 0; i < a.pieces.size(); ++i) {
    if (a.pieces[i].what != b.pieces[i].what || a.pieces[i].bytes != b.pieces[i].bytes)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';

  std::vector<ScriptRule> rules;
  std::string error;
  if (!ParseScript(text, &rules, &error)) {
    // "line N: why", N one of the script's lines.
    FUZZ_CHECK(error.compare(0, 5, "line ") == 0);
    char* end = nullptr;
    const long n = strtol(error.c_str() + 5, &end, 10);
    FUZZ_CHECK(n >= 1 && n <= lines && end[0] == ':' && end[1] == ' ' && end[2] != '\0');
    return 0;
  }

  std::string written;
  int previous = 0;
  for (const ScriptRule& r : rules) {
    FUZZ_CHECK(r.line > previous && r.line <= lines);
    previous = r.line;
    FUZZ_CHECK((r.action == ScriptRule::Action::Close) == r.pieces.empty());
    for (const ScriptRule::Piece& p : r.pieces) {
      FUZZ_CHECK((p.what == ScriptRule::Piece::What::Literal) == !p.bytes.empty());
    }
    written += Write(r) + "\n";
  }
  std::vector<ScriptRule> again;
  FUZZ_CHECK(ParseScript(written, &again, &error));
  FUZZ_CHECK(again.size() == rules.size());
  for (size_t i = 0; i < rules.size(); ++i) FUZZ_CHECK(SameRule(rules[i], again[i]));

  // Expansion: the literal bytes, the send id and the event id in their places.
  ClientMessage m;
  m.kind = MessageKind::Text;
  m.type_code = kTypeText;
  m.send_id = 0x04030201u;
  m.event_id = 0x0D0C0B0Au;
  for (const ScriptRule& r : rules) {
    if (r.trigger == ScriptRule::Trigger::Connect) FUZZ_CHECK(!RuleMatches(r, m));
    if (r.trigger == ScriptRule::Trigger::Any) FUZZ_CHECK(RuleMatches(r, m));
    const Bytes out = ExpandRule(r, &m);
    const Bytes zero = ExpandRule(r, nullptr);
    FUZZ_CHECK(out.size() == zero.size());
    size_t at = 0;
    for (const ScriptRule::Piece& p : r.pieces) {
      if (p.what == ScriptRule::Piece::What::Literal) {
        FUZZ_CHECK(at + p.bytes.size() <= out.size() &&
                   memcmp(out.data() + at, p.bytes.data(), p.bytes.size()) == 0);
        at += p.bytes.size();
        continue;
      }
      const uint32_t v = p.what == ScriptRule::Piece::What::SendId ? m.send_id : m.event_id;
      FUZZ_CHECK(at + 4 <= out.size() && LoadU32(out.data() + at) == v &&
                 LoadU32(zero.data() + at) == 0);
      at += 4;
    }
    FUZZ_CHECK(at == out.size());
  }
  return 0;
}
