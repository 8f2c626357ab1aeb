#include "frontend/probe.h"

namespace {

struct DispatchTurn {
  SimTurn sim;
  ConnectionMemory* memory;
};

// Every record of the call counts for "sim"; an event record of a
// subscribed system event is kept for the session to hand on.
void CALLBACK TakeRecord(const void* record, uint32_t size, void* context) {
  DispatchTurn* turn = static_cast<DispatchTurn*>(context);
  turn->sim.Take(record, size);
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  halyard::RecvHeader header;
  if (!halyard::ReadRecvHeader(bytes, size, &header)) return;
  if (header.record_id == halyard::kRecordIdQuit) turn->memory->quit_heard = true;
  halyard::RecvEvent event;
  if (halyard::ReadRecvEvent(bytes, size, &event) &&
      turn->memory->SubscribedName(event.event_id) != nullptr) {
    turn->memory->heard.push_back({event.event_id, event.data});
  }
}

std::string SimText(const ConnectionMemory& memory) {
  if (!memory.state_known()) return "no answer";
  if (memory.quit() || memory.state() == 0) return "stopped";
  if (memory.state() == 1) return "running";
  return "state " + std::to_string(memory.state());
}

}  // namespace

HRESULT DispatchInto(ConnectionHandle handle, const HalyardOps& ops, ConnectionMemory* memory) {
  DispatchTurn turn{SimTurn(), memory};
  const HRESULT result = ops.CallDispatch(handle, &TakeRecord, &turn);
  memory->Take(turn.sim);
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
