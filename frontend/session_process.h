#pragma once
// The programs' session process.
#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

// The session over standard input and output. At the end of input returns
// the exit code, 0, once the session has closed its connection. After
// Ctrl+C, Ctrl+Break or the console's closing the control handler ends the
// process with 0 once the session has closed, or after 10 s (a close: 4 s)
// if it cannot; the main thread then never returns (session_end.h).
int RunSession(const HalyardOps& ops, FrontendClock& clock);
