#pragma once
// "SimRunning": subscribes to the simulator's "sim" event (once per
// connection) and waits up to 2000 ms for its answer, unless the connection
// has answered already. The answer is the state's data plus one (1 without
// an answer), or 0 when the subscription is refused.
#include <stdint.h>

#include <string>

#include "frontend/clock.h"
#include "frontend/connection_memory.h"
#include "frontend/halyard_ops.h"

constexpr uint32_t kProbeWindowMs = 2000;

// One dispatch call; what its records answer goes into `memory`.
HRESULT DispatchInto(ConnectionHandle handle, const HalyardOps& ops, ConnectionMemory* memory);

struct ProbeOutcome {
  int32_t code = 0;  // the one-command run's exit code
  bool subscription_refused = false;
  // A dispatch call failed and the wait ended there (only when asked to).
  bool lost = false;
  // "running", "stopped", "no answer" or "state D"; empty when refused.
  std::string sim;
};

// Turns of one dispatch call and a 1 ms sleep while no answer is known and
// the window lasts. A failed dispatch call ends the wait only when
// `end_wait_when_lost` (the one-command run ignores it and waits on).
ProbeOutcome RunProbe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock,
                      ConnectionMemory* memory, bool end_wait_when_lost);
