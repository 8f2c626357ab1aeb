#pragma once
// The one end of a session's process. Two things end a session: the end of
// its input (the main thread, once the loop has closed the connection) and a
// console control event (Ctrl+C, Ctrl+Break or the console's closing: a
// handler on a thread that Windows starts). One Ctrl+C can bring both: from
// Windows 8 on, the console read that it breaks off returns as the end of
// input. They may come in either order; the first to come owns the end, and
// the process ends once:
// - the end of input first: the main thread returns the exit code through
//   the runtime; a control handler that comes later leaves the end to it;
// - a control event first: it stops the loop and waits for the session's
//   close, within its bound, and ends the process with 0 (ExitProcess: the
//   main thread, which closed and parked, holds nothing). When the bound runs
//   out first, the main thread may be held for good half-way through a call
//   (a write to a reader that stopped reading), perhaps holding a lock that
//   a DLL's detach code takes: TerminateProcess ends the process at once,
//   with 0. A later control event (a close after Ctrl+C) waits within its
//   own bound the same way, so Windows' cut-off after a close (about 5 s)
//   never comes first.
#include <windows.h>

#include <functional>

// How the process ends: the real calls in the programs, a record in tests.
class ProcessEnd {
 public:
  virtual ~ProcessEnd() = default;
  // ExitProcess: the DLLs' detach code runs.
  virtual void Exit(UINT code) = 0;
  // TerminateProcess: at once, nothing else runs.
  virtual void Terminate(UINT code) = 0;
  // This thread leaves the end to the one that owns it: it waits for good.
  virtual void Park() = 0;
};

ProcessEnd& ThisProcessEnd();

// A control event ends the process within these bounds whatever the loop is
// doing: its thread may be blocked for good in a write to a reader that has
// stopped reading, or held by the simulator connection's close. Windows ends
// a process whose handler has not returned about 5 s after a console close,
// with STATUS_CONTROL_C_EXIT; ending it first gives the exit code 0.
constexpr DWORD kControlStopWaitMs = 10000;
constexpr DWORD kConsoleCloseWaitMs = 4000;

// The bound for a console control event: true for the events that end a
// session (Ctrl+C, Ctrl+Break, the console's closing), false for the others,
// which the handler leaves to the next one.
bool ControlEventBound(DWORD type, DWORD* wait_ms);

class SessionEnd {
 public:
  // `stop` stops the session's loop, from any thread.
  SessionEnd(std::function<void()> stop, ProcessEnd& process);
  // The programs' is never destroyed: a control handler may come at any time.
  ~SessionEnd();
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

  // The main thread, once the loop has returned and the session has closed.
  // True when the end is this thread's: it returns the exit code, 0. Parks
  // otherwise.
  bool LoopEnded();
  // A control handler. Ends the process within `wait_ms`, or parks when
  // another one ends it.
  void ControlEvent(DWORD wait_ms);

 private:
  // True for the first caller only.
  bool Claim();

  std::function<void()> stop_;
  ProcessEnd& process_;
  HANDLE closed_;  // set once the session has closed its connection
  volatile LONG claimed_ = 0;
};
