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
// The condition teardowns wait on for their own object's operations, and
// how many wait; both need no set-up, so they work from the first channel on.
SRWLOCK g_teardown_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_operation_back = CONDITION_VARIABLE_INIT;
std::atomic<int32_t> g_waiting_teardowns{0};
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

bool WaitForOneReference(const Counter32* refs, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  AcquireSRWLockExclusive(&g_teardown_lock);
  // Counted before the reference count is read, and the releaser reads this
  // after its decrement (both sequentially consistent): one of the two sees
  // the other, so no wake is lost.
  g_waiting_teardowns.fetch_add(1);
  while (refs->load() != 1) {
    // The clock only bounds the wait; the wake comes from WakeTeardowns.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) break;
    SleepConditionVariableSRW(&g_operation_back, &g_teardown_lock, timeout_ms - elapsed, 0);
  }
  g_waiting_teardowns.fetch_sub(1);
  const bool only_own = refs->load() == 1;
  ReleaseSRWLockExclusive(&g_teardown_lock);
  return only_own;
}

void WakeTeardowns() {
  if (g_waiting_teardowns.load() == 0) return;
  // Taken so that the wake cannot fall between a waiter's look at the count
  // and its sleep.
  AcquireSRWLockExclusive(&g_teardown_lock);
  ReleaseSRWLockExclusive(&g_teardown_lock);
  WakeAllConditionVariable(&g_operation_back);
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
