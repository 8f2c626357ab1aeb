/*
 * Puts CountingSleep in the place of Sleep and sorts one thread's sleeps into pauses and others,
 * while each still really sleeps. RouteSleepThroughCounter has to succeed first;
 * StartCountingSleeps then picks the calling thread, and StopCountingSleeps belongs on that same
 * thread, because the tick sum is plain unguarded memory.
 */
#include "sleep_counter.h"

#include <stdint.h>

#include "tests/support/import_route.h"

namespace test_support {
namespace {

using SleepFunction = VOID(WINAPI*)(DWORD);
SleepFunction g_real_sleep = nullptr;
volatile LONG g_counting = 0;
DWORD g_thread = 0;
DWORD g_pause_ms = 0;
volatile LONG g_pauses = 0;
volatile LONG g_others = 0;
LONGLONG g_paused_ticks = 0;  // counting thread only
void (*g_observer)(void* context) = nullptr;
void* g_observer_context = nullptr;

VOID WINAPI CountingSleep(DWORD ms) {
  if (g_counting == 0 || GetCurrentThreadId() != g_thread) {
    g_real_sleep(ms);
    return;
  }
  if (ms != g_pause_ms) {
    InterlockedIncrement(&g_others);
    g_real_sleep(ms);
    return;
  }
  InterlockedIncrement(&g_pauses);
  // Runs before the clock is read, so the observer's own time stays out of paused_ms.
  if (g_observer != nullptr) g_observer(g_observer_context);
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  g_real_sleep(ms);
  QueryPerformanceCounter(&after);
  g_paused_ticks += after.QuadPart - before.QuadPart;
}

}  // namespace

bool RouteSleepThroughCounter() {
  if (g_real_sleep != nullptr) return true;
  void* previous = RouteImport("KERNEL32.dll", "Sleep", reinterpret_cast<void*>(&CountingSleep));
  g_real_sleep = reinterpret_cast<SleepFunction>(previous);
  return g_real_sleep != nullptr;
}

void SetPauseObserver(void (*observer)(void* context), void* context) {
  g_observer_context = context;
  g_observer = observer;
}

void StartCountingSleeps(DWORD pause_ms) {
  g_thread = GetCurrentThreadId();
  g_pause_ms = pause_ms;
  InterlockedExchange(&g_pauses, 0);
  InterlockedExchange(&g_others, 0);
  g_paused_ticks = 0;
  // Switched on last, once the thread, the pause length and the zeroed totals are in place.
  InterlockedExchange(&g_counting, 1);
}

SleepCount StopCountingSleeps() {
  InterlockedExchange(&g_counting, 0);
  SleepCount count;
  count.pauses = g_pauses;
  count.others = g_others;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  // For example, 50000 ticks at 10000000 per second make 5.0 ms.
  count.paused_ms = static_cast<double>(g_paused_ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
  return count;
}

}  // namespace test_support
