#pragma once
// Decodes one whole client message (its size word already checked by the
// framer) into its header and body fields. Pointers in the result point into
// the message bytes, which must outlive it.
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace halyard_peer {

enum class MessageKind {
  Open,
  MapClientEventToSimEvent,
  TransmitClientEvent,
  SubscribeToSystemEvent,
  FlightLoad,
  FlightPlanLoad,
  Text,
  Unknown,
};

// A fixed-width string field: the bytes before the first zero (or the whole
// field when it has none), and whether the rest of the field is zero as the
// client writes it.
struct StringField {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  bool terminated = true;
  bool tail_zero = true;
};

struct ClientMessage {
  MessageKind kind = MessageKind::Unknown;
  uint32_t size = 0;
  uint32_t version = 0;
  uint32_t type_code = 0;
  uint32_t send_id = 0;

  // False when the size does not fit the type; then only the header is known.
  bool body_decoded = false;
  // What is wrong with the message beyond its header, or empty.
  std::string error;

  StringField name;  // client name, event name, system event name or file name
  uint32_t trailer[6] = {};
  uint32_t event_id = 0;
  uint32_t object_id = 0;
  uint32_t data = 0;
  uint32_t group_id = 0;
  uint32_t flags = 0;
  uint32_t text_type = 0;
  float duration = 0.0f;
  uint32_t text_size = 0;
  const uint8_t* text = nullptr;  // the text bytes that are present
  size_t text_present = 0;        // min(text size, bytes after the 32-byte head)
};

// bytes holds exactly one message of at least 16 bytes whose size word equals
// length.
ClientMessage DecodeMessage(const uint8_t* bytes, size_t length);

// The name used in the log and in reply scripts ("Open", "Text", "unknown").
const char* KindName(MessageKind kind);
// The kind of a name as KindName gives it (case-insensitive); false if none.
bool KindFromName(const char* name, MessageKind* kind);

StringField ReadStringField(const uint8_t* field, size_t width);

}  // namespace halyard_peer
