#pragma once
// CreateEventA made to fail on request, through the program's own import
// (import_route.h): the client's event creation for a pipe channel, which the
// system rarely refuses.
#include <windows.h>

namespace test_support {

// Routes the program's CreateEventA through the failures below; true once
// routed.
bool RouteCreateEventThroughFailures();
// On the calling thread, the next `count` calls return null with `error` as
// the last error; other threads and later calls go to the system.
void FailNextCreateEvents(int count, DWORD error);

}  // namespace test_support
