#include "client_state.h"

#include <winsock2.h>

#include <assert.h>
#include <string.h>

#include "client/core/sync.h"

namespace halyard {
namespace {

Counter32 g_live_connections = 0;
Counter32 g_owned_connections = 0;
Counter32 g_live_channels = 0;
// Channel objects let go by their owner and not yet gone, and the condition
// their teardowns wait on; both need no set-up, so they work from the first
// channel on.
SRWLOCK g_let_go_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_let_go_all_gone = CONDITION_VARIABLE_INIT;
int32_t g_let_go_channels = 0;  // guarded by g_let_go_lock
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

void CountChannelLetGo() {
  AcquireSRWLockExclusive(&g_let_go_lock);
  ++g_let_go_channels;
  ReleaseSRWLockExclusive(&g_let_go_lock);
}

void CountChannelGone(bool let_go) {
  AtomicDecrement(&g_live_channels);
  if (!let_go) return;
  AcquireSRWLockExclusive(&g_let_go_lock);
  assert(g_let_go_channels > 0);
  const bool none_left = --g_let_go_channels == 0;
  ReleaseSRWLockExclusive(&g_let_go_lock);
  if (none_left) WakeAllConditionVariable(&g_let_go_all_gone);
}

bool WaitLetGoChannelsGone(DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  AcquireSRWLockExclusive(&g_let_go_lock);
  while (g_let_go_channels != 0) {
    // The clock only bounds the wait; the wake comes from CountChannelGone.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) break;
    SleepConditionVariableSRW(&g_let_go_all_gone, &g_let_go_lock, timeout_ms - elapsed, 0);
  }
  const bool none_left = g_let_go_channels == 0;
  ReleaseSRWLockExclusive(&g_let_go_lock);
  return none_left;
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
