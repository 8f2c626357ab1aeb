#pragma once
// What the Open sequence tries, one report per attempt, for tests and
// diagnostics. No observer is set in the programs.
#include "client/win/open_sequence.h"

namespace halyard {

enum class OpenAttemptKind : int32_t { Pipe = 0, IPv6 = 23, IPv4 = 2 };

struct OpenAttempt {
  OpenAttemptKind kind;
  const char* address;    // as configured at that step
  const char* port;       // TCP port, or the pipe's name (empty: default)
  const char* pipe_path;  // pipe attempts: the path opened; else null
  bool connect_tried;     // TCP: a port was there; pipe: the path fit
};

using OpenAttemptObserver = void (*)(const OpenAttempt& attempt, void* context);

// Called on the Open caller's thread before each attempt. Null to stop.
void SetOpenAttemptObserver(OpenAttemptObserver observer, void* context);

}  // namespace halyard
