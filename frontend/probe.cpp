#include "frontend/probe.h"

namespace {

void CALLBACK TakeRecord(const void* record, uint32_t size, void* context) {
  static_cast<SimTurn*>(context)->Take(record, size);
}

std::string SimText(const ConnectionMemory& memory) {
  if (!memory.state_known()) return "no answer";
  if (memory.quit() || memory.state() == 0) return "stopped";
  if (memory.state() == 1) return "running";
  return "state " + std::to_string(memory.state());
}

}  // namespace

HRESULT DispatchInto(ConnectionHandle handle, const HalyardOps& ops, ConnectionMemory* memory) {
  SimTurn turn;
  const HRESULT result = ops.CallDispatch(handle, &TakeRecord, &turn);
  memory->Take(turn);
  return result;
}

ProbeOutcome RunProbe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock,
                      ConnectionMemory* memory, bool end_wait_when_lost) {
  ProbeOutcome outcome;
  if (!memory->subscribed) {
    if (ops.SubscribeToSystemEvent(handle, kSimEventId, kSimEventName) < 0) {
      outcome.subscription_refused = true;
      return outcome;  // code 0
    }
    memory->subscribed = true;
  }
  const uint32_t start = clock.TickCount();
  uint32_t elapsed = 0;
  while (!memory->state_known()) {
    if (elapsed >= kProbeWindowMs) break;
    if (DispatchInto(handle, ops, memory) < 0 && end_wait_when_lost) {
      outcome.lost = true;  // nothing more will come on it
      break;
    }
    clock.Sleep(1);
    elapsed = clock.TickCount() - start;  // unsigned: a wrap of the counter is harmless
  }
  // 32-bit arithmetic: a state of 4294967295 answers 0.
  outcome.code = static_cast<int32_t>(memory->state_known() ? memory->state() + 1 : 1u);
  outcome.sim = SimText(*memory);
  return outcome;
}
