/*
 * Builds the JSON log line of one client message: session and header first, then the body fields
 * of its kind, then the decode error if there is one, and last the raw bytes. The StringField
 * flags and the cut of long texts show up as extra keys, present only when they apply.
 */
#include "message_log.h"

#include "json/json_line.h"

namespace halyard_peer {

namespace {

// A client_name without a zero adds client_name_unterminated; nonzero bytes after the zero add
// client_name_tail_nonzero. Those tail bytes themselves appear only in the hex.
void AddStringField(JsonLine* line, const std::string& key, const StringField& field) {
  line->Bytes(key.c_str(), field.bytes, field.length);
  if (!field.terminated) line->Bool((key + "_unterminated").c_str(), true);
  if (!field.tail_zero) line->Bool((key + "_tail_nonzero").c_str(), true);
}

void AddBody(JsonLine* line, const ClientMessage& m) {
  switch (m.kind) {
    case MessageKind::Open:
      AddStringField(line, "client_name", m.name);
      line->UintArray("trailer", m.trailer, 6);
      break;
    case MessageKind::MapClientEventToSimEvent:
      line->Uint("event_id", m.event_id);
      AddStringField(line, "event_name", m.name);
      break;
    case MessageKind::SubscribeToSystemEvent:
      line->Uint("event_id", m.event_id);
      AddStringField(line, "system_event_name", m.name);
      break;
    case MessageKind::TransmitClientEvent:
      line->Uint("object_id", m.object_id);
      line->Uint("event_id", m.event_id);
      line->Uint("data", m.data);
      line->Uint("group_id", m.group_id);
      line->Uint("flags", m.flags);
      break;
    case MessageKind::FlightLoad:
    case MessageKind::FlightPlanLoad:
      AddStringField(line, "file_name", m.name);
      break;
    case MessageKind::Text: {
      line->Uint("text_type", m.text_type);
      line->Float("duration", m.duration);
      line->Uint("event_id", m.event_id);
      line->Uint("text_size", m.text_size);
      // Measured against the bytes present, not the size the client stated: 5000 present bytes are
      // shown as 4096 with text_cut.
      const size_t shown = m.text_present < kMaxShownText ? m.text_present : kMaxShownText;
      line->Bytes("text", m.text, shown);
      if (shown < m.text_present) line->Bool("text_cut", true);
      break;
    }
    case MessageKind::Unknown:
      break;
  }
}

}  // namespace

std::string FormatMessageLine(const SessionTag& tag, const ClientMessage& m, const uint8_t* bytes, size_t length) {
  JsonLine line;
  line.Str("event", "message")
      .Uint("session", tag.session)
      .Str("transport", tag.transport)
      .Str("type", KindName(m.kind))
      .Code("type_code", m.type_code)
      .Uint("size", m.size)
      .Uint("version", m.version)
      .Uint("send_id", m.send_id);
  // An undecoded body holds only defaults, which would look like real zeros in the log, and its
  // string pointers are null.
  if (m.body_decoded) AddBody(&line, m);
  if (!m.error.empty()) line.Str("error", m.error.c_str());
  line.Hex("hex", bytes, length);
  return line.Finish();
}

}  // namespace halyard_peer
