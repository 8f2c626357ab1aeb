// Entry point of both programs: one command per process start, answered
// through the exit code alone.
#include "frontend/clock.h"
#include "frontend/dispatcher.h"
#include "frontend/halyard_ops.h"

int main(int argc, char** argv) {
  return RunCommand(argc, argv, LinkedHalyardOps(), SystemClock());
}
