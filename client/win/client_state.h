#pragma once
// Process-wide state of the client: how many connection and channel objects
// live, the condition on which the client waits for what the pool threads do
// (a teardown for its object's operations and its send side, a flush for
// room to send), and whether the client started Windows Sockets.
#include <windows.h>

#include <stdint.h>

#include "client/core/sync.h"

namespace halyard {

// Connections constructed and not yet destroyed.
int32_t LiveConnectionCount();
void CountConnectionCreated();
void CountConnectionDestroyed();

// Connections whose owner has not torn them down yet. A torn-down connection
// stays live (above) until its last outstanding operation has come back on a
// pool thread, so "no connection left" for the teardown is this count at 0.
int32_t OwnedConnectionCount();
void CountConnectionOwned();
void CountConnectionDisowned();

// Channel objects constructed and not yet wholly gone (destroyed and freed).
int32_t LiveChannelCount();
void CountChannelCreated();
// Called once the object has been freed, by whoever gave back its last
// reference.
void CountChannelGone();

// Waits until `done(context)` is true, at most `timeout_ms`; true when it
// is. One process-wide condition serves every such wait of the client (a
// teardown waiting for its own object's operations or for its send side to
// empty, a flush waiting for room to send), woken by WakeWaiters; `done` runs with the condition's lock
// held and may take a channel's state lock (never the reverse).
bool WaitOnClientCondition(bool (*done)(const void* context), const void* context, DWORD timeout_ms);
// Wakes the waits above to look again. Touches only process-wide state, and
// takes the condition's lock only while somebody waits, so a caller may have
// let go of the object it just changed.
void WakeWaiters();

// True while the client has Windows Sockets started.
bool SocketLibraryStarted();
// Starts Windows Sockets (version 2.0) unless the client has already; true
// when it is running.
bool StartSocketLibrary();
// Stops Windows Sockets if the client started it.
void StopSocketLibrary();

}  // namespace halyard
