#pragma once
// The session's loop: input lines read by a thread of their own and handed
// to the main thread, which carries them out one at a time and runs the idle
// step at least every kIdleDispatchMs whatever arrives, and at once when the
// connection's wake is set (a record came), so that what the simulator says
// is handed on within milliseconds.
#include <windows.h>

#include <vector>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"
#include "frontend/input_lines.h"

// Where the lines come from. Read by the loop's input thread, which may still
// be blocked in Next when the loop has returned (a console read that nothing
// breaks off): the loop hands the source to that thread, which deletes it
// when it ends.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Blocks until whole lines or the end of input come; appends the lines.
  // False once the input has ended (the lines appended with it still count).
  virtual bool Next(std::vector<InputLine>* lines) = 0;
};

// What the loop drives: the session in the programs, a recorder in tests.
class SessionSteps {
 public:
  virtual ~SessionSteps() = default;
  virtual void Line(const InputLine& line) = 0;
  // Take what the connection brought (also between lines, and at the wake).
  virtual void Idle() = 0;
  virtual void End() = 0;
  // False while the next line must wait (an open WaitFor); Idle still runs.
  virtual bool Ready() { return true; }
};

struct Handover;

class SessionLoop {
 public:
  SessionLoop();
  // The input thread keeps its share of the handover: it may outlive this.
  ~SessionLoop();
  SessionLoop(const SessionLoop&) = delete;
  SessionLoop& operator=(const SessionLoop&) = delete;

  // Reads `source` on a thread of its own (taking it over) and carries out
  // its lines in order until the input ends or Stop is called; then ends the
  // steps. Idle runs at least every kIdleDispatchMs, also while lines keep
  // coming. True when it was stopped. Once per loop.
  bool Run(LineSource* source, SessionSteps& steps);
  // From any thread: Run ends after the line it is carrying out, and lines
  // read after this are dropped.
  void Stop();
  // The event that wakes Run for an idle step at once (auto-reset): given to
  // the connection as its notify event.
  HANDLE wake() const { return wake_; }

 private:
  Handover* handover_;
  HANDLE wake_;
};
