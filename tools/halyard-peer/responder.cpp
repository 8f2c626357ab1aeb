/*
 * Turns a new connection or one client message into a list of actions that the caller carries out
 * in order. OnMessage appends the answers to Open, then the one to a "sim" subscription, then the
 * configured system events, and last the script's rules; the help text promises this order. The
 * methods keep no state between calls. The options and the rules are held by reference, so both
 * must outlive the Responder.
 */
#include "responder.h"

#include <utility>

#include "client/core/ascii_case.h"

namespace halyard_peer {

namespace {

// Stores the reason as a bare pointer, so it has to be a string literal or something else that
// outlives the action.
ReplyAction Send(const char* reason, Bytes bytes) {
  ReplyAction a;
  a.kind = ReplyAction::Kind::Send;
  a.reason = reason;
  a.bytes = std::move(bytes);
  return a;
}

constexpr uint32_t kSimGroupId = 0;

}  // namespace

// The body must have been decoded and the name terminated before its bytes are compared, so a
// cut-off or malformed subscription gets no answer. The comparison is given the length of the name
// field as well.
bool IsSubscriptionTo(const ClientMessage& m, const char* name) {
  return m.kind == MessageKind::SubscribeToSystemEvent && m.body_decoded && m.name.terminated &&
         halyard::SameAsciiWord(reinterpret_cast<const char*>(m.name.bytes), m.name.length, name);
}

bool IsSimSubscription(const ClientMessage& m) { return IsSubscriptionTo(m, "sim"); }

std::vector<ReplyAction> Responder::OnConnect() const {
  std::vector<ReplyAction> out;
  AddScript(nullptr, true, &out);
  return out;
}

std::vector<ReplyAction> Responder::OnMessage(const ClientMessage& m) const {
  std::vector<ReplyAction> out;
  if (m.kind == MessageKind::Open) {
    if (options_.reply_open) out.push_back(Send("open_reply", OpenReplyRecord()));
    // The flood is described by its count and record size and not built here, so a large count
    // costs no memory in the list.
    if (options_.flood_count > 0) {
      ReplyAction flood;
      flood.kind = ReplyAction::Kind::Flood;
      flood.reason = "flood";
      flood.flood_count = options_.flood_count;
      flood.flood_record_size = options_.flood_record_size;
      out.push_back(flood);
    }
    if (options_.bad_size_word_set) out.push_back(Send("bad_size_word", BadSizeRecord(options_.bad_size_word)));
  }
  if (IsSimSubscription(m)) {
    // The quit record stands on its own: it goes out even when sim_state is None and no event
    // record is sent.
    if (options_.quit_record == QuitRecordWhen::Before) out.push_back(Send("quit", QuitRecord()));
    if (options_.sim_state != SimState::None) {
      const uint32_t data = options_.sim_state == SimState::Running ? 1 : 0;
      out.push_back(Send("sim_event", EventRecord(kSimGroupId, m.event_id, data)));
    }
    if (options_.quit_record == QuitRecordWhen::After) out.push_back(Send("quit", QuitRecord()));
  }
  // Each entry with this name gives an action of its own, so a name listed twice is answered
  // twice. An entry named "sim" comes on top of the sim answer above. The event id is the
  // subscription's, while the first data value and the delay come from the entry.
  for (const SystemEventOption& event : options_.system_events) {
    if (!IsSubscriptionTo(m, event.name.c_str())) continue;
    ReplyAction a;
    a.kind = ReplyAction::Kind::SystemEvent;
    a.reason = "system_event";
    a.system_event.name = event.name;
    a.system_event.event_id = m.event_id;
    a.system_event.first_data = event.data;
    a.system_event.count = options_.system_event_batch;
    a.delay_ms = event.delay_ms;
    a.every_ms = options_.system_event_every_ms;
    out.push_back(std::move(a));
  }
  AddScript(&m, false, &out);
  return out;
}

// m may be null only when connect is true, because RuleMatches is given *m. In that case
// ExpandRule fills the placeholders with 0. Rules that follow a matching close are still added to
// the list.
void Responder::AddScript(const ClientMessage* m, bool connect, std::vector<ReplyAction>* out) const {
  for (const ScriptRule& rule : script_) {
    const bool fires = connect ? rule.trigger == ScriptRule::Trigger::Connect : RuleMatches(rule, *m);
    if (!fires) continue;
    ReplyAction a;
    if (rule.action == ScriptRule::Action::Close) {
      a.kind = ReplyAction::Kind::Close;
      a.reason = "script";
    } else {
      a = Send("script", ExpandRule(rule, m));
    }
    a.script_line = rule.line;
    out->push_back(std::move(a));
  }
}

}  // namespace halyard_peer
