// Entry point of both programs: one command per process start, answered
// through the exit code alone; or, with the one argument --session, many
// commands read from standard input over one connection, each answered by a
// line of JSON.
#include <windows.h>

#include <string.h>

#include "frontend/clock.h"
#include "frontend/dispatcher.h"
#include "frontend/halyard_ops.h"
#include "frontend/session.h"
#include "frontend/session_loop.h"
#include "frontend/session_start.h"

int main(int argc, char** argv) {
  // No dialog may hold a caller's run: a crash or a missing disk ends the run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  if (argc == 2 && strcmp(argv[1], kSessionWord) == 0) {
    PrepareClientForSession();
    return RunSession(LinkedHalyardOps(), SystemClock());
  }
  return RunCommand(argc, argv, LinkedHalyardOps(), SystemClock());
}
