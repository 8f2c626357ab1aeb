#pragma once
// Asks an open connection whether the simulation runs: subscribes to the
// system event "sim" and waits up to kSimAnswerWindowMs (doctor_report.h) for
// its answer, woken by the connection's notify event rather than by polling a
// clock.
#include <windows.h>

#include "doctor_report.h"
#include "halyard/halyard.h"

namespace doctor {

// `notify_event` is the auto-reset event given to Halyard_Open.
SimFindings ProbeSimulator(ConnectionHandle handle, HANDLE notify_event);

}  // namespace doctor
