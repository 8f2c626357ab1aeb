#pragma once
// The system events of one connection that fall due later than at once. A
// thread of their own waits for each and hands it to the session's sender,
// so that the session's reader goes on reading meanwhile. The thread starts
// with the first event and ends at Stop or when the peer stops; after Stop
// returns nothing more is sent.
#include <windows.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "event_timetable.h"

namespace halyard_peer {

class TimedSends {
 public:
  // Writes the records of what fell due; false when the connection failed
  // (then nothing more is sent).
  using SendFn = std::function<bool(const std::vector<DueSend>&)>;

  // stop: the peer's stop event, not owned.
  TimedSends(HANDLE stop, SendFn send);
  ~TimedSends();
  TimedSends(const TimedSends&) = delete;
  TimedSends& operator=(const TimedSends&) = delete;

  // Puts the event on the timetable (due_ms on the clock of NowMs); false
  // when the thread could not be started.
  bool Add(const TimedEvent& event);
  // Ends the thread and waits for it. A send in progress must be able to
  // end: the session cancels its stream first.
  void Stop();

  // Milliseconds of a monotonic clock.
  static uint64_t NowMs();

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Loop();

  HANDLE stop_;
  SendFn send_;
  CRITICAL_SECTION lock_;
  EventTimetable timetable_;  // under lock_
  bool ending_ = false;       // under lock_
  HANDLE wake_ = nullptr;     // auto-reset: the timetable changed, or Stop
  HANDLE thread_ = nullptr;
};

}  // namespace halyard_peer
