/*
 * Derives the exit code, testing the connection before the simulator's state.
 */
#include "doctor_report.h"

namespace doctor {

int ExitCodeFor(const DoctorReport& report) {
  if (!report.connected) return 2;
  return report.sim.state == SimState::Running ? 0 : 1;
}

}  // namespace doctor
