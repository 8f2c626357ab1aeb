/*
 * Builds the client-to-server messages field by field at the fixed offsets of wire.h. Each public
 * builder writes the header and then the body, and messages with the same layout share a helper.
 * No state is kept between calls, and a string that does not fit its field comes back as the
 * failing status.
 */
#include "wire.h"

#include "bounded_text.h"

namespace halyard {
namespace {

// Bytes 12 to 15 are left alone, because the send id was put there when the room was reserved.
void PutHeader(uint8_t* room, uint32_t size, MessageType type) {
  PutU32(room + kHeaderSizeOffset, size);
  PutU32(room + kHeaderVersionOffset, kProtocolVersion);
  PutU32(room + kHeaderTypeOffset, static_cast<uint32_t>(type));
}

// A null string leaves the (already zero) field all zero.
Status PutString(uint8_t* field, uint32_t width, const char* source) {
  if (source == nullptr) {
    field[0] = 0;
    return kOk;
  }
  // The zero needs a byte too: a 256-byte name field takes 255 characters, and 256 are refused.
  return CopyBounded(reinterpret_cast<char*>(field), width, source);
}

Status WriteNamedEvent(uint8_t* room, MessageType type, uint32_t event_id, const char* name) {
  PutHeader(room, MapClientEventMessageSize(), type);
  PutU32(room + kEventIdOffset, event_id);
  return PutString(room + kEventNameOffset, kNameFieldWidth, name);
}

// 16 + 260 gives 276 bytes, the same total as a named event (20 + 256), but there is no event id
// here, so the two helpers are not interchangeable.
Status WriteFileMessage(uint8_t* room, MessageType type, const char* path) {
  PutHeader(room, FlightLoadMessageSize(), type);
  return PutString(room + kFileNameOffset, kFileNameFieldWidth, path);
}

}  // namespace

Status WriteOpenMessage(uint8_t* room, const char* client_name) {
  PutHeader(room, OpenMessageSize(), MessageType::Open);
  const Status status = PutString(room + kOpenNameOffset, kNameFieldWidth, client_name);
  if (status != kOk) return status;
  for (size_t i = 0; i < kOpenTrailerWordCount; ++i) {
    // The last word goes to 272 + 4 * 5 = 292 and ends at 296, the whole message size.
    PutU32(room + kOpenTrailerOffset + 4 * i, kOpenTrailer[i]);
  }
  return kOk;
}

Status WriteMapClientEventMessage(uint8_t* room, uint32_t event_id, const char* event_name) {
  return WriteNamedEvent(room, MessageType::MapClientEventToSimEvent, event_id, event_name);
}

Status WriteSubscribeMessage(uint8_t* room, uint32_t event_id, const char* system_event_name) {
  // The shared helper puts the map message's size in the header, so differing sizes must stop the
  // build.
  static_assert(SubscribeMessageSize() == MapClientEventMessageSize(), "same layout");
  return WriteNamedEvent(room, MessageType::SubscribeToSystemEvent, event_id, system_event_name);
}

Status WriteTransmitMessage(uint8_t* room, uint32_t object_id, uint32_t event_id, uint32_t data,
                            uint32_t group_id, uint32_t flags) {
  PutHeader(room, TransmitMessageSize(), MessageType::TransmitClientEvent);
  PutU32(room + kTransmitObjectOffset, object_id);
  PutU32(room + kTransmitEventOffset, event_id);
  PutU32(room + kTransmitDataOffset, data);
  PutU32(room + kTransmitGroupOffset, group_id);
  PutU32(room + kTransmitFlagsOffset, flags);
  return kOk;
}

Status WriteFlightLoadMessage(uint8_t* room, const char* path) {
  return WriteFileMessage(room, MessageType::FlightLoad, path);
}

Status WriteFlightPlanLoadMessage(uint8_t* room, const char* path) {
  static_assert(FlightPlanLoadMessageSize() == FlightLoadMessageSize(), "same layout");
  return WriteFileMessage(room, MessageType::FlightPlanLoad, path);
}

Status WriteTextMessage(uint8_t* room, uint32_t text_type, float duration, uint32_t event_id,
                        uint32_t text_size, const void* text) {
  // Tested before any write, so a refused text leaves the room untouched. The largest size,
  // 0xFFFFFFDF, gives a message size of 0xFFFFFFFF without wrapping.
  if (text_size > kMaxTextSize || (text == nullptr && text_size != 0)) return kInvalidArg;
  PutHeader(room, TextMessageSize(text_size), MessageType::Text);
  PutU32(room + kTextTypeOffset, text_type);
  PutF32(room + kTextDurationOffset, duration);
  PutU32(room + kTextEventOffset, event_id);
  PutU32(room + kTextSizeOffset, text_size);
  // A null text is allowed with size 0, and memcpy must not be given a null pointer even then.
  if (text_size != 0) memcpy(room + kTextOffset, text, text_size);
  return kOk;
}

}  // namespace halyard
