#include "sim_probe.h"

#include "client/core/wire.h"

namespace doctor {

namespace {

constexpr uint32_t kSimEventId = 0;

struct Answer {
  bool came = false;
  bool quit = false;
  uint32_t data = 0;
};

void CALLBACK OnRecord(const void* record, uint32_t size, void* context) {
  Answer* answer = static_cast<Answer*>(context);
  if (answer->came || record == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  halyard::RecvHeader header;
  if (!halyard::ReadRecvHeader(bytes, size, &header)) return;
  if (header.record_id == halyard::kRecordIdQuit) {
    answer->came = true;
    answer->quit = true;
    return;
  }
  halyard::RecvEvent event;
  if (halyard::ReadRecvEvent(bytes, size, &event) && event.event_id == kSimEventId) {
    answer->came = true;
    answer->data = event.data;
  }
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
  const HRESULT subscribed = Halyard_SubscribeToSystemEvent(handle, kSimEventId, "sim");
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
