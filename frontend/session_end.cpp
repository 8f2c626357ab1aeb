/*
 * Lets the main thread and the console control handlers race for the end of the process: Claim
 * picks one owner, closed_ tells the handlers that the loop is done, and a handler that is not the
 * owner parks unless its wait runs out.
 */
#include "frontend/session_end.h"

#include <utility>

namespace {

class ThisProcess final : public ProcessEnd {
 public:
  void Exit(UINT code) override { ExitProcess(code); }
  void Terminate(UINT code) override {
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);  // not reached
  }
  void Park() override {
    for (;;) Sleep(INFINITE);
  }
};

}  // namespace

ProcessEnd& ThisProcessEnd() {
  static ThisProcess process;
  return process;
}

// The event is manual-reset, so one SetEvent releases every waiting handler and also one that
// comes later.
SessionEnd::SessionEnd(std::function<void()> stop, ProcessEnd& process)
    : stop_(std::move(stop)),
      process_(process),
      closed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

SessionEnd::~SessionEnd() {
  if (closed_ != nullptr) CloseHandle(closed_);
}

bool ControlEventBound(DWORD type, DWORD* wait_ms) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    *wait_ms = kControlStopWaitMs;
    return true;
  }
  if (type == CTRL_CLOSE_EVENT) {
    *wait_ms = kConsoleCloseWaitMs;
    return true;
  }
  return false;
}

// The exchange returns the old value: only the caller that finds 0 wins, and nothing sets it back.
bool SessionEnd::Claim() { return InterlockedCompareExchange(&claimed_, 1, 0) == 0; }

bool SessionEnd::LoopEnded() {
  // First, so that a control handler that owns the end sees the close.
  SetEvent(closed_);
  if (Claim()) return true;
  process_.Park();
  return false;
}

void SessionEnd::ControlEvent(DWORD wait_ms) {
  const bool owner = Claim();
  if (owner) stop_();
  bool closed = false;
  if (closed_ != nullptr) {
    closed = WaitForSingleObject(closed_, wait_ms) == WAIT_OBJECT_0;
  } else {
    Sleep(wait_ms);  // no event could be made: nothing tells of the close
  }
  if (!closed) {
    // Done by a non-owner too: a console close 1 s after Ctrl+C gives up at 5 s, before the
    // owner's 10 s.
    process_.Terminate(0);
  } else if (owner) {
    process_.Exit(0);
  } else {
    process_.Park();
  }
}
