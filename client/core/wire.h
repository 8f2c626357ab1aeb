#pragma once
// Byte layout of the Halyard wire protocol: the seven client-to-server messages
// and the few fields of server-to-client records that are read. All integers
// are little-endian 32-bit words; fields follow each other with no gaps.
//
// Messages are built in place in a zero-filled room of exactly the message's
// size (the connection's outgoing buffer): the connection writes the send id
// when it reserves the room (PutSendId), then a Write...Message function lays
// out size, protocol version, message type and the body. Bytes a builder does
// not write stay zero, which is where the zero tail of every string field
// comes from. A builder that fails (a string that does not fit its field)
// leaves a half-written room that the caller abandons and re-zeroes.
// Compiles without the Windows headers.
#include <stdint.h>
#include <string.h>

#include "result_codes.h"

namespace halyard {

// ---- Little-endian words ------------------------------------------------

inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// IEEE 754 single precision, little-endian byte order.
inline void PutF32(uint8_t* p, float v) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  PutU32(p, bits);
}

// ---- Client-to-server messages ------------------------------------------

constexpr uint32_t kProtocolVersion = 11;

enum class MessageType : uint32_t {
  Open = 0xF0000001u,
  MapClientEventToSimEvent = 0xF0000004u,
  TransmitClientEvent = 0xF0000005u,
  SubscribeToSystemEvent = 0xF0000017u,
  FlightLoad = 0xF000003Du,
  FlightPlanLoad = 0xF000003Fu,
  Text = 0xF0000040u,
};

// The header, the first 16 bytes of every client-to-server message: size,
// protocol version, message type and send id.
constexpr uint32_t kMessageHeaderSize = 16;
constexpr uint32_t kHeaderSizeOffset = 0;
constexpr uint32_t kHeaderVersionOffset = 4;
constexpr uint32_t kHeaderTypeOffset = 8;
constexpr uint32_t kHeaderSendIdOffset = 12;

// String field widths: each holds at most width - 1 bytes and a zero.
constexpr uint32_t kNameFieldWidth = 256;      // client, event and system event names
constexpr uint32_t kFileNameFieldWidth = 260;  // flight and flight plan paths

// Open: client name, then the six OpenTrailer words (the same in every Open).
constexpr uint32_t kOpenNameOffset = 16;
constexpr uint32_t kOpenTrailerOffset = 272;
constexpr uint32_t kOpenTrailerWordCount = 6;
constexpr uint32_t kOpenTrailer[kOpenTrailerWordCount] = {0, 0x50334400u, 1, 4, 0, 0};

// MapClientEventToSimEvent and SubscribeToSystemEvent: event id, then name.
constexpr uint32_t kEventIdOffset = 16;
constexpr uint32_t kEventNameOffset = 20;

// FlightLoad and FlightPlanLoad: file name.
constexpr uint32_t kFileNameOffset = 16;

// TransmitClientEvent: the caller's five words in argument order.
constexpr uint32_t kTransmitObjectOffset = 16;
constexpr uint32_t kTransmitEventOffset = 20;
constexpr uint32_t kTransmitDataOffset = 24;
constexpr uint32_t kTransmitGroupOffset = 28;
constexpr uint32_t kTransmitFlagsOffset = 32;

// Text: type, duration, event id, text size, then the text bytes as given.
constexpr uint32_t kTextTypeOffset = 16;
constexpr uint32_t kTextDurationOffset = 20;
constexpr uint32_t kTextEventOffset = 24;
constexpr uint32_t kTextSizeOffset = 28;
constexpr uint32_t kTextOffset = 32;
// Largest text size whose message size still fits the 32-bit size word.
constexpr uint32_t kMaxTextSize = 0xFFFFFFFFu - kTextOffset;

// Total message sizes.
constexpr uint32_t OpenMessageSize() { return 296; }
constexpr uint32_t MapClientEventMessageSize() { return 276; }
constexpr uint32_t SubscribeMessageSize() { return 276; }
constexpr uint32_t TransmitMessageSize() { return 36; }
constexpr uint32_t FlightLoadMessageSize() { return 276; }
constexpr uint32_t FlightPlanLoadMessageSize() { return 276; }
// 32 + n. A text size whose message would not fit the size word gives
// 0xFFFFFFFF, which no room can hold, instead of wrapping to a small size.
constexpr uint32_t TextMessageSize(uint32_t text_size) {
  return text_size > kMaxTextSize ? 0xFFFFFFFFu : kTextOffset + text_size;
}

// Writes the send id into bytes 12..15 of a reserved room.
inline void PutSendId(uint8_t* room, uint32_t send_id) {
  PutU32(room + kHeaderSendIdOffset, send_id);
}

// Builders. Each writes size, protocol version and message type (not the send
// id) and the body into a zero-filled room of the message's size. Strings may
// be null, which leaves their field all zero. Result kOk, or
// kInsufficientBuffer when a string has as many bytes as its field or more.
Status WriteOpenMessage(uint8_t* room, const char* client_name);
Status WriteMapClientEventMessage(uint8_t* room, uint32_t event_id, const char* event_name);
Status WriteSubscribeMessage(uint8_t* room, uint32_t event_id, const char* system_event_name);
Status WriteTransmitMessage(uint8_t* room, uint32_t object_id, uint32_t event_id, uint32_t data,
                            uint32_t group_id, uint32_t flags);
Status WriteFlightLoadMessage(uint8_t* room, const char* path);
Status WriteFlightPlanLoadMessage(uint8_t* room, const char* path);
// Copies `text_size` bytes at `text` unchanged (no terminator added or
// required; size 0 allowed, `text` may then be null). kInvalidArg when the
// size does not fit the size word or the text is null with a nonzero size.
Status WriteTextMessage(uint8_t* room, uint32_t text_type, float duration, uint32_t event_id,
                        uint32_t text_size, const void* text);

// ---- Server-to-client records ---------------------------------------------

// RecvHeader, the first 12 bytes of every record.
struct RecvHeader {
  uint32_t size;
  uint32_t version;
  uint32_t record_id;
};
constexpr uint32_t kRecvHeaderSize = 12;

constexpr uint32_t kRecordIdQuit = 3;   // no fields read
constexpr uint32_t kRecordIdEvent = 4;  // RecvEvent

// RecvEvent (record id 4), at least 24 bytes.
struct RecvEvent {
  RecvHeader header;
  uint32_t group_id;
  uint32_t event_id;
  uint32_t data;
};
constexpr uint32_t kRecvEventSize = 24;
constexpr uint32_t kRecvEventGroupOffset = 12;
constexpr uint32_t kRecvEventIdOffset = 16;
constexpr uint32_t kRecvEventDataOffset = 20;

// Decode from a record of `length` bytes. False (out untouched) when the
// record is too short, or for ReadRecvEvent when its record id is not 4.
// Inline, so the command front end reads records with them without linking
// the client (brindlewave-dll has none).
inline bool ReadRecvHeader(const uint8_t* record, uint32_t length, RecvHeader* out) {
  if (record == nullptr || length < kRecvHeaderSize) return false;
  out->size = GetU32(record);
  out->version = GetU32(record + 4);
  out->record_id = GetU32(record + 8);
  return true;
}

inline bool ReadRecvEvent(const uint8_t* record, uint32_t length, RecvEvent* out) {
  RecvHeader header;
  if (length < kRecvEventSize || !ReadRecvHeader(record, length, &header)) return false;
  if (header.record_id != kRecordIdEvent) return false;
  out->header = header;
  out->group_id = GetU32(record + kRecvEventGroupOffset);
  out->event_id = GetU32(record + kRecvEventIdOffset);
  out->data = GetU32(record + kRecvEventDataOffset);
  return true;
}

}  // namespace halyard
