#pragma once
// The log line of one decoded client message: who sent it, every header and
// body field, and the raw bytes in hex.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "message_decode.h"

namespace halyard_peer {

// Which connection a line belongs to.
struct SessionTag {
  uint32_t session = 0;
  const char* transport = "";
};

// Texts longer than this are shown cut (the hex always has every byte).
constexpr size_t kMaxShownText = 4096;

std::string FormatMessageLine(const SessionTag& tag, const ClientMessage& message, const uint8_t* bytes, size_t length);

}  // namespace halyard_peer
