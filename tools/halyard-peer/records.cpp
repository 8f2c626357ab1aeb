/*
 * Builds the records the peer sends, as raw bytes. Buffers are zero-filled before the size,
 * version and record id go in at offsets 0, 4 and 8, so fields not stored are sent as zeros. The
 * append functions extend the caller's buffer, letting many records share one write.
 */
#include "records.h"

#include <string.h>

#include "wire_format.h"

namespace halyard_peer {

namespace {

constexpr char kPeerName[] = "Halyard Peer";
constexpr uint32_t kOpenReplySize = kRecvHeaderSize + 256 + 8 * 4;

// size is what the record claims, total what is allocated; total must cover the 12 bytes stored
// here.
Bytes Header(uint32_t size, uint32_t record_id, size_t total) {
  Bytes out(total, 0);
  StoreU32(out.data(), size);
  StoreU32(out.data() + 4, kRecordVersion);
  StoreU32(out.data() + 8, record_id);
  return out;
}

}  // namespace

Bytes EventRecord(uint32_t group_id, uint32_t event_id, uint32_t data) {
  Bytes out;
  AppendEventRecord(&out, group_id, event_id, data);
  return out;
}

void AppendEventRecord(Bytes* out, uint32_t group_id, uint32_t event_id, uint32_t data) {
  const size_t start = out->size();
  out->resize(start + kEventRecordSize, 0);
  // Taken after the resize, which may move the storage.
  uint8_t* p = out->data() + start;
  StoreU32(p, kEventRecordSize);
  StoreU32(p + 4, kRecordVersion);
  StoreU32(p + 8, kRecordIdEvent);
  StoreU32(p + 12, group_id);
  StoreU32(p + 16, event_id);
  StoreU32(p + 20, data);
}

Bytes QuitRecord() { return Header(kRecvHeaderSize, kRecordIdQuit, kRecvHeaderSize); }

Bytes OpenReplyRecord() {
  Bytes out = Header(kOpenReplySize, kRecordIdOpenReply, kOpenReplySize);
  // sizeof includes the closing zero: 13 bytes of the 256-byte field.
  memcpy(out.data() + kRecvHeaderSize, kPeerName, sizeof kPeerName);
  uint8_t* versions = out.data() + kRecvHeaderSize + 256;
  const uint32_t words[8] = {1, 0, 0, 0, kProtocolVersion, 0, 0, 0};
  for (size_t i = 0; i < 8; ++i) StoreU32(versions + 4 * i, words[i]);
  return out;
}

Bytes BadSizeRecord(uint32_t size_word) {
  // Only the size word is false; the buffer stays one header long.
  Bytes out = Header(size_word, 0, kRecvHeaderSize);
  return out;
}

void AppendFloodRecords(Bytes* out, uint32_t first_sequence, uint32_t count, uint32_t record_size) {
  // Smaller records would have no room for the word stored at offset 20.
  if (record_size < kEventRecordSize) record_size = kEventRecordSize;
  const size_t start = out->size();
  out->resize(start + static_cast<size_t>(count) * record_size, 0);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = out->data() + start + static_cast<size_t>(i) * record_size;
    StoreU32(p, record_size);
    StoreU32(p + 4, kRecordVersion);
    StoreU32(p + 8, kRecordIdEvent);
    StoreU32(p + 16, kFloodEventId);
    StoreU32(p + 20, first_sequence + i);
  }
}

}  // namespace halyard_peer
