#pragma once
// What the Open sequence tries: one report per attempt, for tests and
// diagnostics (the doctor lists them). They watch through the observer of
// the Open sequence's seams (open_seams.h).
#include <stdint.h>

namespace halyard {

enum class OpenAttemptKind : int32_t { Pipe = 0, IPv6 = 23, IPv4 = 2 };

enum class OpenAttemptOutcome : int32_t {
  Connected = 0,
  Failed = 1,
  Skipped = 2,  // TCP without a port: nothing to connect to
};

struct OpenAttempt {
  OpenAttemptKind kind;
  const char* address;    // as configured at that step
  const char* port;       // TCP port, or the pipe's name (empty: default)
  const char* pipe_path;  // pipe attempts: the path opened; else null
  bool connect_tried;     // TCP: a port was there; pipe: the path fit
  OpenAttemptOutcome outcome;
  // Windows error number of the step that failed (a system error, or a
  // Windows Sockets one for TCP); 0 unless the outcome is Failed.
  uint32_t error;
  // From the start of the attempt to its end; a failed attempt's end comes
  // after the teardown of its connection.
  double elapsed_ms;
  // TCP attempts that connected or tried to: how long the connect could wait
  // for an answer (a time-out then fails with WSAETIMEDOUT); else 0.
  uint32_t connect_bound_ms;
};

// Called on the Open caller's thread once each attempt has ended, in the
// order of the attempts.
using OpenAttemptObserver = void (*)(const OpenAttempt& attempt, void* context);

}  // namespace halyard
