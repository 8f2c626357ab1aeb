#include "frontend/session_loop.h"

#include <deque>
#include <string>

#include "frontend/session.h"

// Shared by the input thread, the main thread and whoever stops the loop.
// Console and pipe handles cannot be waited on reliably, so one thread blocks
// in the read and hands whole lines over; the main thread waits for them and
// for the connection's wake together, with a timeout, and dispatches between
// them. The input thread may still be
// blocked in a read when the loop has returned, and the runtime's exit may
// destroy what the loop owned: each side holds a reference, and the last one
// out deletes the handover.
struct Handover {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;  // room for lines, or a stop: the input thread waits
  HANDLE arrived;              // a line, the end or a stop: the main thread waits (auto-reset)
  std::deque<InputLine> lines;
  bool ended = false;    // no more input
  bool stopped = false;  // lines read from now on are dropped
  LONG references = 1;
  LineSource* source = nullptr;  // the input thread's, deleted as it ends

  Handover() {
    InitializeCriticalSection(&lock);
    InitializeConditionVariable(&changed);
    arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~Handover() {
    if (arrived != nullptr) CloseHandle(arrived);
    DeleteCriticalSection(&lock);
  }
  void Release() {
    if (InterlockedDecrement(&references) == 0) delete this;
  }
};

namespace {

// Lines read ahead of the session at most: a long input file is not read
// into memory faster than its commands are carried out.
constexpr size_t kMaxQueuedLines = 64;

// Hands lines over, waiting for room. False once the loop has stopped: the
// lines are dropped and nothing more is read.
bool Push(Handover* h, std::vector<InputLine>* batch, bool end) {
  EnterCriticalSection(&h->lock);
  for (InputLine& line : *batch) {
    while (h->lines.size() >= kMaxQueuedLines && !h->stopped) {
      SleepConditionVariableCS(&h->changed, &h->lock, INFINITE);
    }
    if (h->stopped) break;
    h->lines.push_back(std::move(line));
  }
  if (end) h->ended = true;
  const bool go_on = !h->stopped;
  LeaveCriticalSection(&h->lock);
  SetEvent(h->arrived);
  batch->clear();
  return go_on;
}

DWORD WINAPI ReadInput(void* context) {
  Handover* h = static_cast<Handover*>(context);
  std::vector<InputLine> batch;
  for (;;) {
    const bool more = h->source->Next(&batch);
    if (!Push(h, &batch, !more) || !more) break;
  }
  delete h->source;
  h->Release();
  return 0;
}

}  // namespace

SessionLoop::SessionLoop()
    : handover_(new Handover()), wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

// The wake stays open: a connection the session could not close in time may
// still set it.
SessionLoop::~SessionLoop() { handover_->Release(); }

void SessionLoop::Stop() {
  EnterCriticalSection(&handover_->lock);
  handover_->stopped = true;
  handover_->lines.clear();
  LeaveCriticalSection(&handover_->lock);
  WakeAllConditionVariable(&handover_->changed);
  SetEvent(handover_->arrived);
}

bool SessionLoop::Run(LineSource* source, SessionSteps& steps) {
  Handover* h = handover_;
  h->source = source;
  InterlockedIncrement(&h->references);  // the input thread's
  HANDLE reader = CreateThread(nullptr, 0, &ReadInput, h, 0, nullptr);
  if (reader == nullptr) {
    h->ended = true;
    h->source = nullptr;
    delete source;
    InterlockedDecrement(&h->references);  // the loop's own stays
  } else {
    CloseHandle(reader);
  }

  // Lines that keep coming, blank ones too, do not put off the dispatch: it
  // is due kIdleDispatchMs after the last one whatever arrives. The wake
  // brings it forward.
  DWORD last_idle = GetTickCount();
  bool woken = false;
  EnterCriticalSection(&h->lock);
  for (;;) {
    if (h->stopped) break;
    const DWORD since = GetTickCount() - last_idle;
    if (woken || since >= kIdleDispatchMs) {
      woken = false;
      LeaveCriticalSection(&h->lock);
      steps.Idle();
      last_idle = GetTickCount();
      EnterCriticalSection(&h->lock);
      continue;
    }
    const bool ready = steps.Ready();
    if (ready && !h->lines.empty()) {
      InputLine line = std::move(h->lines.front());
      h->lines.pop_front();
      LeaveCriticalSection(&h->lock);
      WakeAllConditionVariable(&h->changed);
      steps.Line(line);
      EnterCriticalSection(&h->lock);
      continue;
    }
    // An open WaitFor is answered before the end, also after the input ended.
    if (ready && h->ended) break;
    LeaveCriticalSection(&h->lock);
    const HANDLE events[2] = {h->arrived, wake_};
    const DWORD count = wake_ != nullptr ? 2 : 1;
    const DWORD woke = WaitForMultipleObjects(count, events, FALSE, kIdleDispatchMs - since);
    woken = woke == WAIT_OBJECT_0 + 1;
    EnterCriticalSection(&h->lock);
  }
  const bool stopped = h->stopped;
  LeaveCriticalSection(&h->lock);
  steps.End();
  return stopped;
}
