#pragma once
// The Halyard wire layout as the simulator's side sees it: what a client sends
// (a 16-byte header and one of seven bodies) and the records it gets back (a
// 12-byte header and a body). Written apart from the client's own layout
// code on purpose, so that each side checks the other.
#include <stddef.h>
#include <stdint.h>

namespace halyard_peer {

constexpr uint32_t kMessageHeaderSize = 16;
constexpr uint32_t kProtocolVersion = 11;

constexpr uint32_t kTypeOpen = 0xF0000001u;
constexpr uint32_t kTypeMapClientEventToSimEvent = 0xF0000004u;
constexpr uint32_t kTypeTransmitClientEvent = 0xF0000005u;
constexpr uint32_t kTypeSubscribeToSystemEvent = 0xF0000017u;
constexpr uint32_t kTypeFlightLoad = 0xF000003Du;
constexpr uint32_t kTypeFlightPlanLoad = 0xF000003Fu;
constexpr uint32_t kTypeText = 0xF0000040u;

constexpr uint32_t kOpenSize = 296;
constexpr uint32_t kEventNameMessageSize = 276;  // map and subscribe
constexpr uint32_t kTransmitSize = 36;
constexpr uint32_t kFileNameMessageSize = 276;  // flight and flight plan
constexpr uint32_t kTextHeaderSize = 32;        // a Text message is 32 + text size

constexpr uint32_t kNameFieldWidth = 256;      // client name, event names
constexpr uint32_t kFileNameFieldWidth = 260;  // file names
constexpr uint32_t kOpenTrailerWords = 6;

// Records sent to the client.
constexpr uint32_t kRecvHeaderSize = 12;
constexpr uint32_t kRecordVersion = 11;
constexpr uint32_t kRecordIdOpenReply = 2;
constexpr uint32_t kRecordIdQuit = 3;
constexpr uint32_t kRecordIdEvent = 4;
constexpr uint32_t kEventRecordSize = 24;
// Flood records are event records for an event id that nobody subscribes with.
constexpr uint32_t kFloodEventId = 0xFFFFFFFFu;

inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace halyard_peer
