#pragma once
// One run of the doctor: reads the configuration and the registry as
// brindlewave-direct does, runs the client's own Open sequence, asks the
// simulator, looks for brindlewave-dll's library, and sums up the problems.
#include "command_line.h"
#include "doctor_report.h"

namespace doctor {

DoctorReport Examine(const Options& options);

}  // namespace doctor
