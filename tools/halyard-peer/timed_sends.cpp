/*
 * Runs a worker thread that sleeps until the next timetable entry is due and passes what fell due
 * to the send callback. Add and the worker share the timetable and ending_ under lock_, and wake_
 * cuts the worker's sleep short when either changes. Stop is final: ending_ is not cleared again,
 * so a later Add returns false.
 */
#include "timed_sends.h"

#include <utility>

namespace halyard_peer {

namespace {

// One hand-over to the sender takes at most about this many records (one
// write, 96 KiB of 24-byte records), so a sender that fell behind catches
// up in bounded steps.
constexpr uint32_t kMaxRecordsPerSend = 4096;

}  // namespace

TimedSends::TimedSends(HANDLE stop, SendFn send) : stop_(stop), send_(std::move(send)) {
  InitializeCriticalSection(&lock_);
}

// The worker uses wake_ and lock_, so it has to be gone before they are.
TimedSends::~TimedSends() {
  Stop();
  if (wake_ != nullptr) CloseHandle(wake_);
  DeleteCriticalSection(&lock_);
}

uint64_t TimedSends::NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  const uint64_t per_second = static_cast<uint64_t>(frequency.QuadPart);
  // Whole seconds and the remainder are converted apart, because ticks * 1000 could overflow after
  // a long uptime. At 10,000,000 ticks a second, 25,000,000 ticks give 2 * 1000 + 5,000,000 * 1000
  // / 10,000,000 = 2500 ms.
  return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
}

// Starts the worker on first use, under the lock, so that two callers cannot start two. If the
// start fails, the event is not added and a later call tries again.
bool TimedSends::Add(const TimedEvent& event) {
  EnterCriticalSection(&lock_);
  bool ok = !ending_;
  if (ok && thread_ == nullptr) {
    if (wake_ == nullptr) wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wake_ != nullptr) thread_ = CreateThread(nullptr, 0, &TimedSends::ThreadMain, this, 0, nullptr);
    ok = thread_ != nullptr;
  }
  if (ok) timetable_.Add(event);
  LeaveCriticalSection(&lock_);
  // Wakes the worker even if it was in a longer sleep, since the new event may be due first. The
  // event stays set until a wait consumes it, so a signal sent before the worker begins to wait is
  // not lost.
  if (ok) SetEvent(wake_);
  return ok;
}

void TimedSends::Stop() {
  EnterCriticalSection(&lock_);
  ending_ = true;
  HANDLE thread = thread_;
  // Taking the handle under the lock leaves the wait and the close to one caller. The wait itself
  // must come after the lock is released, because the worker needs it to see ending_. Calling Stop
  // from the send callback would make the worker wait for itself.
  thread_ = nullptr;
  LeaveCriticalSection(&lock_);
  if (thread == nullptr) return;
  SetEvent(wake_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

DWORD WINAPI TimedSends::ThreadMain(void* self) {
  static_cast<TimedSends*>(self)->Loop();
  return 0;
}

void TimedSends::Loop() {
  std::vector<DueSend> due;
  for (;;) {
    // The lock covers just the look at the shared state. Sending happens outside it, so a client
    // that reads slowly does not hold up Add or Stop.
    EnterCriticalSection(&lock_);
    const bool ending = ending_;
    uint64_t next = 0;
    const bool waiting = timetable_.NextDue(&next);
    uint64_t now = NowMs();
    due.clear();
    if (!ending && waiting && next <= now) timetable_.TakeDue(now, kMaxRecordsPerSend, &due);
    LeaveCriticalSection(&lock_);
    if (ending) return;
    if (!due.empty()) {
      if (!send_(due)) return;
      continue;  // more may have fallen due meanwhile
    }
    DWORD wait_ms = INFINITE;
    if (waiting) {
      const uint64_t left = next - now;
      // INFINITE is the largest DWORD and would mean no timeout at all, so longer waits are cut to
      // one less. After such a timeout the loop works out the rest again.
      wait_ms = left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
    }
    HANDLE waits[2] = {wake_, stop_};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, wait_ms);
    if (woken != WAIT_OBJECT_0 && woken != WAIT_TIMEOUT) return;  // the peer stops
  }
}

}  // namespace halyard_peer
