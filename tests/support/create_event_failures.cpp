/*
 * Makes a chosen number of CreateEventA calls fail on one thread. RouteCreateEventThroughFailures
 * installs the replacement, FailNextCreateEvents arms it for the calling thread, and calls that
 * are not to fail go on to the real function.
 */
#include "tests/support/create_event_failures.h"

#include "tests/support/import_route.h"

namespace test_support {
namespace {

using CreateEventFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
CreateEventFunction g_real_create_event = nullptr;
DWORD g_failing_thread = 0;
volatile LONG g_failures_left = 0;
DWORD g_failure_error = 0;

HANDLE WINAPI MaybeFailingCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                      LPCSTR name) {
  if (GetCurrentThreadId() == g_failing_thread && g_failures_left > 0) {
    InterlockedDecrement(&g_failures_left);
    SetLastError(g_failure_error);
    return nullptr;
  }
  return g_real_create_event(attributes, manual_reset, initial_state, name);
}

}  // namespace

bool RouteCreateEventThroughFailures() {
  // Routing once keeps g_real_create_event from being overwritten by a later call.
  if (g_real_create_event != nullptr) return true;
  void* original = RouteImport("KERNEL32.dll", "CreateEventA", reinterpret_cast<void*>(&MaybeFailingCreateEvent));
  if (original == nullptr) return false;
  g_real_create_event = reinterpret_cast<CreateEventFunction>(original);
  return true;
}

void FailNextCreateEvents(int count, DWORD error) {
  g_failing_thread = GetCurrentThreadId();
  g_failure_error = error;
  // Replaces any count left over: with 2, two calls return null and the third succeeds as usual; 0
  // disarms.
  InterlockedExchange(&g_failures_left, count);
}

}  // namespace test_support
