#pragma once
// Records the peer sends to a client: a 12-byte header (size, version, record
// id) and a body.
#include <stdint.h>

#include <vector>

namespace halyard_peer {

using Bytes = std::vector<uint8_t>;

// Record id 4: group id, event id, data (24 bytes).
Bytes EventRecord(uint32_t group_id, uint32_t event_id, uint32_t data);
void AppendEventRecord(Bytes* out, uint32_t group_id, uint32_t event_id, uint32_t data);
// Record id 3, the header alone.
Bytes QuitRecord();
// Record id 2, the answer to an Open message: the simulator's name in a
// 256-byte field, its version (4 words) and the interface version (4 words).
Bytes OpenReplyRecord();
// A record header whose size word is size_word whatever its true size (12).
Bytes BadSizeRecord(uint32_t size_word);
// Flood records: event records for event id 0xFFFFFFFF whose data counts up
// from first_sequence, each record_size bytes (at least 24, zero-padded).
void AppendFloodRecords(Bytes* out, uint32_t first_sequence, uint32_t count, uint32_t record_size);

}  // namespace halyard_peer
