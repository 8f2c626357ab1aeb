#pragma once
// The Open sequence: reads the configuration, then connects a new Connection
// over the configured transport, falling back pipe -> IPv6 "::1" -> IPv4
// "127.0.0.1" -> default pipe while the address names the local machine.
// Sends nothing itself.
#include <stdint.h>

#include "client/win/connection.h"

namespace halyard {

enum class OpenStatus : int32_t {
  Connected = 0,
  Failed = 1,
  SectionMissing = 3,
};

// Sets *place to null at once, and to the new connection (read pending,
// outgoing buffer empty, send-id counter 0) only together with Connected.
// Every connection attempted is made with `notify` in place, so a record that
// arrives with the first read already wakes the caller.
OpenStatus OpenConnection(Connection** place, uint32_t section_index, const NotifyTargets& notify = NotifyTargets());

}  // namespace halyard
