#pragma once
// Scripted replies: rules of the form "on EVENT send HEX" or "on EVENT close"
// read from a text file, so a test can make the peer answer any message with
// any bytes.
#include <stdint.h>

#include <string>
#include <vector>

#include "message_decode.h"
#include "records.h"

namespace halyard_peer {

struct ScriptRule {
  enum class Trigger { Connect, Any, Kind, TypeCode };
  enum class Action { Send, Close };

  // A run of literal bytes, or a placeholder for a field of the message.
  struct Piece {
    enum class What { Literal, SendId, EventId };
    What what = What::Literal;
    Bytes bytes;
  };

  Trigger trigger = Trigger::Any;
  MessageKind kind = MessageKind::Unknown;
  uint32_t type_code = 0;
  Action action = Action::Send;
  std::vector<Piece> pieces;
  int line = 0;
};

// Parses the whole script. A bad line gives false and a message with its
// line number.
bool ParseScript(const std::string& text, std::vector<ScriptRule>* rules, std::string* error);

// True when the rule fires for this message (never for a connect rule).
bool RuleMatches(const ScriptRule& rule, const ClientMessage& message);

// The bytes a send rule sends; placeholders take the fields of message, or 0
// when there is none (connect rules).
Bytes ExpandRule(const ScriptRule& rule, const ClientMessage* message);

}  // namespace halyard_peer
