#include "frontend/probe.h"

#include <string.h>

namespace {

constexpr uint32_t kRecordIdQuit = 3;
constexpr uint32_t kRecordIdEvent = 4;
constexpr uint32_t kSimEventId = 0;
constexpr uint32_t kRecvHeaderSize = 12;
constexpr uint32_t kRecvEventSize = 24;

// Written only by ProbeCallback, which runs inside Halyard_CallDispatch on the
// main thread, so plain variables do.
uint32_t g_reported_state = 0;
bool g_finished = false;

uint32_t ReadU32(const void* record, uint32_t offset) {
  const unsigned char* p = static_cast<const unsigned char*>(record) + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void CALLBACK ProbeCallback(const void* record, uint32_t size, void* /*context*/) {
  if (record == nullptr || size < kRecvHeaderSize) return;
  const uint32_t record_id = ReadU32(record, 8);
  if (record_id == kRecordIdQuit) {
    g_finished = true;
    return;
  }
  // An event record too short to hold the event id and the data is ignored.
  if (record_id == kRecordIdEvent && size >= kRecvEventSize && ReadU32(record, 16) == kSimEventId) {
    g_reported_state = ReadU32(record, 20);
    g_finished = true;
  }
}

int RunProbe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock) {
  g_reported_state = 0;
  g_finished = false;
  if (ops.SubscribeToSystemEvent(handle, kSimEventId, "sim") < 0) {
    return static_cast<int>(g_reported_state);
  }
  const uint32_t start = clock.TickCount();
  uint32_t elapsed = 0;
  while (!g_finished) {
    if (elapsed >= kProbeWindowMs) break;
    ops.CallDispatch(handle, &ProbeCallback, nullptr);
    clock.Sleep(1);
    elapsed = clock.TickCount() - start;  // unsigned: a wrap of the counter is harmless
  }
  g_reported_state += 1;
  return static_cast<int>(g_reported_state);
}
