#include "sim_probe.h"

#include "frontend/sim_record.h"

namespace doctor {

namespace {

struct Answer {
  bool came = false;
  bool quit = false;
  uint32_t data = 0;
};

// The doctor reports the first answer it reads: a quit record before the
// state says "shutting down", which is what a person asking needs to hear.
void CALLBACK OnRecord(const void* record, uint32_t size, void* context) {
  Answer* answer = static_cast<Answer*>(context);
  if (answer->came) return;
  const SimRecord sim = ReadSimRecord(record, size);
  if (sim.kind == SimRecordKind::Other) return;
  answer->came = true;
  answer->quit = sim.kind == SimRecordKind::Quit;
  answer->data = sim.data;
}

double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

SimFindings ProbeSimulator(ConnectionHandle handle, HANDLE notify_event) {
  SimFindings sim;
  sim.state = SimState::NoAnswer;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  const HRESULT subscribed = Halyard_SubscribeToSystemEvent(handle, kSimEventId, kSimEventName);
  if (FAILED(subscribed)) {
    sim.failure = subscribed;
    return sim;
  }
  Answer answer;
  for (;;) {
    // Records that came before the wait are in the queue already; the event
    // only says that more came.
    const HRESULT dispatched = Halyard_CallDispatch(handle, &OnRecord, &answer);
    if (answer.came) break;
    if (FAILED(dispatched)) {
      // The connection has been closed (by the simulator or by a failure).
      sim.failure = dispatched;
      return sim;
    }
    const double spent = MillisecondsSince(start);
    if (spent >= kSimAnswerWindowMs) return sim;
    WaitForSingleObject(notify_event, kSimAnswerWindowMs - static_cast<DWORD>(spent));
  }
  sim.answer_ms = MillisecondsSince(start);
  sim.quit = answer.quit;
  sim.data = answer.data;
  sim.state = answer.quit || answer.data == 0 ? SimState::Stopped : SimState::Running;
  return sim;
}

}  // namespace doctor
