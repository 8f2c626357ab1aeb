#include "client_state.h"

#include <winsock2.h>

#include <assert.h>
#include <string.h>

#include <atomic>

#include "client/core/sync.h"

namespace halyard {
namespace {

Counter32 g_live_connections = 0;
Counter32 g_owned_connections = 0;
Counter32 g_live_channels = 0;
// The one condition the client's waits share, and how many wait; both need
// no set-up, so they work from the first channel on.
SRWLOCK g_waiters_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_condition = CONDITION_VARIABLE_INIT;
std::atomic<int32_t> g_waiters{0};
// No lock: opening and closing connections happen on one thread at a time.
bool g_socket_library_started = false;

}  // namespace

int32_t LiveConnectionCount() { return AtomicRead(&g_live_connections); }
void CountConnectionCreated() { AtomicIncrement(&g_live_connections); }
void CountConnectionDestroyed() { AtomicDecrement(&g_live_connections); }

int32_t OwnedConnectionCount() { return AtomicRead(&g_owned_connections); }
void CountConnectionOwned() { AtomicIncrement(&g_owned_connections); }
void CountConnectionDisowned() { AtomicDecrement(&g_owned_connections); }

int32_t LiveChannelCount() { return AtomicRead(&g_live_channels); }
void CountChannelCreated() { AtomicIncrement(&g_live_channels); }

void CountChannelGone() { AtomicDecrement(&g_live_channels); }

bool WaitOnClientCondition(bool (*done)(const void* context), const void* context, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  AcquireSRWLockExclusive(&g_waiters_lock);
  // Counted before the condition is looked at, and a waker looks at this
  // after its change (both sequentially consistent): one of the two sees
  // the other, so no wake is lost.
  g_waiters.fetch_add(1);
  while (!done(context)) {
    // The clock only bounds the wait; the wake comes from WakeWaiters.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) break;
    SleepConditionVariableSRW(&g_condition, &g_waiters_lock, timeout_ms - elapsed, 0);
  }
  g_waiters.fetch_sub(1);
  const bool met = done(context);
  ReleaseSRWLockExclusive(&g_waiters_lock);
  return met;
}

void WakeWaiters() {
  if (g_waiters.load() == 0) return;
  // Taken so that the wake cannot fall between a waiter's look at its
  // condition and its sleep.
  AcquireSRWLockExclusive(&g_waiters_lock);
  ReleaseSRWLockExclusive(&g_waiters_lock);
  WakeAllConditionVariable(&g_condition);
}

bool SocketLibraryStarted() { return g_socket_library_started; }

bool StartSocketLibrary() {
  if (g_socket_library_started) return true;
  WSADATA data;
  memset(&data, 0, sizeof(data));
  if (WSAStartup(0x0002, &data) != 0) return false;
  g_socket_library_started = true;
  return true;
}

void StopSocketLibrary() {
  if (!g_socket_library_started) return;
  WSACleanup();
  g_socket_library_started = false;
}

}  // namespace halyard
