#pragma once
// What the hub's carrying thread drives: the session in the programs, a
// recorder in tests. Every call comes from that one thread, one at a time.
#include "frontend/input_lines.h"
#include "frontend/session.h"

class HubWork {
 public:
  virtual ~HubWork() = default;
  // One whole line of `client` ("line" numbers counted per client).
  virtual void Line(SessionClient* client, const InputLine& line) = 0;
  // The client's next line must wait (a WaitFor of its is open).
  virtual bool Waiting(const SessionClient* client) const = 0;
  // Due at least every kIdleDispatchMs, and at once when the wake event is set.
  virtual void Idle() = 0;
  // The client is gone: nothing more may be written to it.
  virtual void Forget(SessionClient* client) = 0;
  // The hub ends: the simulator connection closes.
  virtual void End() = 0;
};
