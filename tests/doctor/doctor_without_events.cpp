// brindlewave-doctor as the tests' program: the same run, but the next two
// events the main thread asks for cannot be made (CreateEventA fails through
// the program's own import with ERROR_NO_SYSTEM_RESOURCES), as when the
// system is out of resources. With --no-probe the doctor itself creates no
// event, so those are the two of the pipe channel, whose client then prints
// "CreateEvent failed with 1450." twice.
#include <windows.h>

#include <pthread.h>
#include <stdio.h>

#include "doctor_program.h"
#include "tests/support/create_event_failures.h"

int main(int argc, char** argv) {
  if (!test_support::RouteCreateEventThroughFailures()) {
    fputs("doctor_without_events: CreateEventA is not imported by name\n", stderr);
    return 99;
  }
  // The threads library linked in makes an event of its own for the main
  // thread the first time it is asked who that is: made here, before the
  // failures begin.
  (void)pthread_self();
  test_support::FailNextCreateEvents(2, ERROR_NO_SYSTEM_RESOURCES);
  return doctor::RunDoctor(argc, argv, "test");
}
