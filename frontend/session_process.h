#pragma once
// The programs' session process.
#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

// The session over standard input and output. Returns the exit
// code, 0, at the end of input. After Ctrl+C, Ctrl+Break or the console's
// closing the control handler ends the process with 0 once the session has
// closed its connection, or after 10 s (a close: 4 s) if it cannot.
int RunSession(const HalyardOps& ops, FrontendClock& clock);
