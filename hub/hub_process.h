#pragma once
// The programs' hub process (`--serve`).
#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

// argv[1] is --serve. Returns 0 when it was stopped, 1 when it cannot listen
// (the port or the pipe name is taken), 2 for a command line it refuses;
// each failure with one JSON line on standard error. Ctrl+C, Ctrl+Break, the
// console's closing, and the named event Local\Brindlewave-hub-stop-<pid>
// stop it.
int RunHub(int argc, const char* const* argv, const HalyardOps& ops, FrontendClock& clock);
