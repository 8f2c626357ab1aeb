#pragma once
// Tells the hub's carrying thread that a client has something new for it (a
// line, its end). The event is set only when the carrying thread has said it
// is about to wait: while it is busy carrying lines out it looks at every
// client anyway, and a system call per line would only cost time.
#include <windows.h>

class LinesReady {
 public:
  LinesReady() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~LinesReady() {
    if (event_ != nullptr) CloseHandle(event_);
  }
  LinesReady(const LinesReady&) = delete;
  LinesReady& operator=(const LinesReady&) = delete;

  bool made() const { return event_ != nullptr; }
  HANDLE event() const { return event_; }

  // A client's thread, after it made something new visible under its lock.
  void Tell() {
    if (InterlockedExchange(&asleep_, 0) != 0) SetEvent(event_);
  }
  // The carrying thread: it will look at every client once more, then wait
  // for event() unless it found something. Whatever a client makes visible
  // after that look sets the event.
  void GoingToWait() { InterlockedExchange(&asleep_, 1); }
  // The carrying thread is busy again (it found something, or woke up).
  void Awake() { InterlockedExchange(&asleep_, 0); }

 private:
  HANDLE event_;  // auto-reset
  volatile LONG asleep_ = 0;
};
