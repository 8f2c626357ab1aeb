#pragma once
// "SimRunning": subscribes to the simulator's "sim" event and polls for up to
// 2000 ms. The exit code is the event's data plus one (1 without an answer),
// or 0 when the subscription is refused.
#include <stdint.h>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

constexpr uint32_t kProbeWindowMs = 2000;

// What the records handed to ProbeCallback have said so far: one per run,
// passed as the dispatch context.
struct ProbeState {
  uint32_t reported_state = 0;  // the data of the last "sim" event
  bool finished = false;        // an event or a quit record came
};

int RunProbe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock);

// The DispatchCallback the probe polls with; context is the ProbeState.
void CALLBACK ProbeCallback(const void* record, uint32_t size, void* context);
