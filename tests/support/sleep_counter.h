#pragma once
// Counts the sleeps that code linked into this program makes on one thread:
// the program's import of kernel32's Sleep is pointed at a counter, so the
// client's own Sleep calls are seen without any hook in the client. Shows
// whether a wait is a wait on a condition or a clock being polled.
#include <windows.h>

namespace test_support {

// Routes this program's Sleep import through the counter; true once routed.
bool RouteSleepThroughCounter();

struct SleepCount {
  long pauses = 0;         // sleeps of exactly the pause named at the start
  long others = 0;         // every other sleep
  double paused_ms = 0.0;  // time the pauses took, as measured around them
};

// Called on the counting thread as each pause begins, before it sleeps (null:
// nothing), so a test can make something happen inside the pause.
void SetPauseObserver(void (*observer)(void* context), void* context);

// Counts the calling thread's sleeps from now, telling those of `pause_ms`
// apart from all others.
void StartCountingSleeps(DWORD pause_ms);
SleepCount StopCountingSleeps();

}  // namespace test_support
