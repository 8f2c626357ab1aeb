#pragma once
// One run: argument count, Open, the command (command_runner.h), the 5000 ms
// wait after a text, Close, exit code. Arguments that a row reads but the
// command line lacks are taken as empty strings.
#include <string>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"

// The wait after a confirmation text, before the close.
constexpr uint32_t kCloseDelayMs = 5000;

// `refused` (may be null) gets why a command line was refused before
// anything was opened (more than three arguments, no command word, or
// arguments that Event, Watch or WaitFor cannot read); it stays empty
// otherwise.
int RunCommand(int argc, char** argv, const HalyardOps& ops, FrontendClock& clock,
               std::string* refused = nullptr);
