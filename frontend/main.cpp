// Entry point of both programs: one command per process start, answered
// through the exit code alone.
#include <windows.h>

#include "frontend/clock.h"
#include "frontend/dispatcher.h"
#include "frontend/halyard_ops.h"

int main(int argc, char** argv) {
  // No dialog may hold a caller's run: a crash or a missing disk ends the run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  return RunCommand(argc, argv, LinkedHalyardOps(), SystemClock());
}
