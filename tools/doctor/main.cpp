// brindlewave-doctor: tells why a command of brindlewave-direct or
// brindlewave-dll cannot reach the simulator. Unlike the two programs it
// prints a report; its exit code sums the report up.
#include "doctor_program.h"
#include "product_version.h"
#include "startup/no_dialogs.h"

int main(int argc, char** argv) {
  // No dialog may hold the run: a crash or a missing disk ends it.
  NoDialogs("brindlewave-doctor");
  return doctor::RunDoctor(argc, argv, BW_PRODUCT_VERSION);
}
