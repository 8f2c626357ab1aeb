#include "frontend/probe.h"

#include "client/core/wire.h"

namespace {

constexpr uint32_t kSimEventId = 0;

}  // namespace

void CALLBACK ProbeCallback(const void* record, uint32_t size, void* context) {
  ProbeState* state = static_cast<ProbeState*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  halyard::RecvHeader header;
  if (state == nullptr || !halyard::ReadRecvHeader(bytes, size, &header)) return;
  if (header.record_id == halyard::kRecordIdQuit) {
    state->finished = true;
    return;
  }
  // An event record too short to hold the event id and the data is ignored.
  halyard::RecvEvent event;
  if (halyard::ReadRecvEvent(bytes, size, &event) && event.event_id == kSimEventId) {
    state->reported_state = event.data;
    state->finished = true;
  }
}

int RunProbe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock) {
  ProbeState state;
  if (ops.SubscribeToSystemEvent(handle, kSimEventId, "sim") < 0) {
    return static_cast<int>(state.reported_state);
  }
  const uint32_t start = clock.TickCount();
  uint32_t elapsed = 0;
  while (!state.finished) {
    if (elapsed >= kProbeWindowMs) break;
    ops.CallDispatch(handle, &ProbeCallback, &state);
    clock.Sleep(1);
    elapsed = clock.TickCount() - start;  // unsigned: a wrap of the counter is harmless
  }
  return static_cast<int>(state.reported_state + 1);
}
