#include "client_state.h"

#include <winsock2.h>

#include <string.h>

#include "client/core/sync.h"

namespace halyard {
namespace {

Counter32 g_live_connections = 0;
Counter32 g_owned_connections = 0;
// No lock: opening and closing connections happen on one thread at a time.
bool g_socket_library_started = false;

}  // namespace

int32_t LiveConnectionCount() { return AtomicRead(&g_live_connections); }
void CountConnectionCreated() { AtomicIncrement(&g_live_connections); }
void CountConnectionDestroyed() { AtomicDecrement(&g_live_connections); }

int32_t OwnedConnectionCount() { return AtomicRead(&g_owned_connections); }
void CountConnectionOwned() { AtomicIncrement(&g_owned_connections); }
void CountConnectionDisowned() { AtomicDecrement(&g_owned_connections); }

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
