#pragma once
// Points one of this program's imports at a replacement, so that a test sees
// or fails a system call that code linked into the program makes, without
// any hook in that code. Only calls made through the program's own import
// table are routed (the client is linked in statically, so its calls are).
#include <windows.h>

namespace test_support {

// Routes `function` of `module` (for example "KERNEL32.dll") to
// `replacement`; *original gets what the import pointed at. False when the
// program does not import it by name.
bool RouteImport(const char* module, const char* function, void* replacement, void** original);

// CreateEventA made to fail on the thread that armed it: the next `count`
// calls there return null with `error` as the last error; other threads and
// later calls go to the system.
bool RouteCreateEventThroughFailures();
void FailNextCreateEvents(int count, DWORD error);

}  // namespace test_support
