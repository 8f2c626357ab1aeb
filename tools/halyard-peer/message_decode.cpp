/*
 * Turns the bytes of one framed client message into a ClientMessage, and maps message kinds to
 * their names and back. DecodeMessage reads the four header words, looks the type code up in
 * kKinds, then reads the body at offsets fixed for that kind. When the size does not fit the kind,
 * the header stays filled in, an error text is set and body_decoded stays false. Strings and text
 * are not copied: the result points into the caller's bytes.
 */
#include "message_decode.h"

#include <stdio.h>
#include <string.h>

#include "client/core/ascii_case.h"
#include "wire_format.h"

namespace halyard_peer {

namespace {

struct KindInfo {
  MessageKind kind;
  uint32_t type_code;
  const char* name;
};

// Serves the lookups by code, by kind and by name. Unknown has no row, so each lookup deals with
// it outside the table.
const KindInfo kKinds[] = {
    {MessageKind::Open, kTypeOpen, "Open"},
    {MessageKind::MapClientEventToSimEvent, kTypeMapClientEventToSimEvent, "MapClientEventToSimEvent"},
    {MessageKind::TransmitClientEvent, kTypeTransmitClientEvent, "TransmitClientEvent"},
    {MessageKind::SubscribeToSystemEvent, kTypeSubscribeToSystemEvent, "SubscribeToSystemEvent"},
    {MessageKind::FlightLoad, kTypeFlightLoad, "FlightLoad"},
    {MessageKind::FlightPlanLoad, kTypeFlightPlanLoad, "FlightPlanLoad"},
    {MessageKind::Text, kTypeText, "Text"},
};

std::string SizeError(uint32_t size, uint32_t expected) {
  char buffer[80];
  snprintf(buffer, sizeof buffer, "size %u does not match the %u bytes of this type", static_cast<unsigned>(size),
           static_cast<unsigned>(expected));
  return buffer;
}

// Goes through LoadU32 so that the float gets the same byte order as the integers, and through
// memcpy because the bytes may not be aligned for a float.
float LoadFloat(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// True when the message has the fixed size of its type; sets the error if not.
bool HasSize(ClientMessage* m, uint32_t expected) {
  if (m->size == expected) return true;
  m->error = SizeError(m->size, expected);
  return false;
}

}  // namespace

const char* KindName(MessageKind kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return info.name;
  }
  return "unknown";
}

bool KindFromName(const char* name, MessageKind* kind) {
  for (const KindInfo& info : kKinds) {
    if (halyard::SameAsciiWord(info.name, name)) {
      *kind = info.kind;
      return true;
    }
  }
  if (halyard::SameAsciiWord(name, "unknown")) {
    *kind = MessageKind::Unknown;
    return true;
  }
  return false;
}

StringField ReadStringField(const uint8_t* field, size_t width) {
  StringField out;
  out.bytes = field;
  const void* zero = memchr(field, 0, width);
  // With no zero the whole width is the string. tail_zero keeps its default of true, since there
  // is no tail to check.
  if (zero == nullptr) {
    out.length = width;
    out.terminated = false;
    return out;
  }
  out.length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
  // Starts after the terminator: in an 8-byte field holding "AB", length is 2 and bytes 3 to 7 are
  // checked.
  for (size_t i = out.length + 1; i < width; ++i) {
    if (field[i] != 0) {
      out.tail_zero = false;
      break;
    }
  }
  return out;
}

ClientMessage DecodeMessage(const uint8_t* bytes, size_t length) {
  ClientMessage m;
  m.size = LoadU32(bytes);
  m.version = LoadU32(bytes + 4);
  m.type_code = LoadU32(bytes + 8);
  m.send_id = LoadU32(bytes + 12);
  // A code without a row leaves kind at Unknown and sets no error.
  for (const KindInfo& info : kKinds) {
    if (info.type_code == m.type_code) m.kind = info.kind;
  }
  (void)length;  // equals m.size: the framer cut the message by its size word

  switch (m.kind) {
    case MessageKind::Open:
      if (!HasSize(&m, kOpenSize)) break;
      m.name = ReadStringField(bytes + 16, kNameFieldWidth);
      for (size_t i = 0; i < kOpenTrailerWords; ++i) m.trailer[i] = LoadU32(bytes + 272 + 4 * i);
      m.body_decoded = true;
      break;
    case MessageKind::MapClientEventToSimEvent:
    case MessageKind::SubscribeToSystemEvent:
      if (!HasSize(&m, kEventNameMessageSize)) break;
      m.event_id = LoadU32(bytes + 16);
      m.name = ReadStringField(bytes + 20, kNameFieldWidth);
      m.body_decoded = true;
      break;
    case MessageKind::TransmitClientEvent:
      if (!HasSize(&m, kTransmitSize)) break;
      m.object_id = LoadU32(bytes + 16);
      m.event_id = LoadU32(bytes + 20);
      m.data = LoadU32(bytes + 24);
      m.group_id = LoadU32(bytes + 28);
      m.flags = LoadU32(bytes + 32);
      m.body_decoded = true;
      break;
    case MessageKind::FlightLoad:
    case MessageKind::FlightPlanLoad:
      if (!HasSize(&m, kFileNameMessageSize)) break;
      m.name = ReadStringField(bytes + 16, kFileNameFieldWidth);
      m.body_decoded = true;
      break;
    case MessageKind::Text: {
      // Must come before the reads below, which reach byte 31, and before the subtraction for
      // present, which would wrap around on a smaller size.
      if (m.size < kTextHeaderSize) {
        char buffer[80];
        snprintf(buffer, sizeof buffer, "size %u is below the %u bytes of a Text head", static_cast<unsigned>(m.size),
                 static_cast<unsigned>(kTextHeaderSize));
        m.error = buffer;
        break;
      }
      m.text_type = LoadU32(bytes + 16);
      m.duration = LoadFloat(bytes + 20);
      m.event_id = LoadU32(bytes + 24);
      m.text_size = LoadU32(bytes + 28);
      const uint32_t present = m.size - kTextHeaderSize;
      m.text = bytes + kTextHeaderSize;
      // The smaller count keeps readers inside the message. With size 42 and a 32-byte head,
      // present is 10: a text size of 50 gives 10 bytes, one of 4 gives 4, and both set the error
      // while the body still counts as decoded.
      m.text_present = m.text_size < present ? m.text_size : present;
      if (m.text_size != present) {
        char buffer[96];
        snprintf(buffer, sizeof buffer, "text size %u does not match the %u bytes after the head",
                 static_cast<unsigned>(m.text_size), static_cast<unsigned>(present));
        m.error = buffer;
      }
      m.body_decoded = true;
      break;
    }
    case MessageKind::Unknown:
      break;
  }
  return m;
}

}  // namespace halyard_peer
