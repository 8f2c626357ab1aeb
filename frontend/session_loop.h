#pragma once
// The session's process: standard input read line by line, answers written
// to standard output, the connection dispatched while no line comes, and the
// session closed at the end of input or by Ctrl+C, Ctrl+Break or the
// console's closing. Returns the exit code, 0.
#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

int RunSession(const HalyardOps& ops, FrontendClock& clock);
