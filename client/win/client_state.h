#pragma once
// Process-wide state of the client: how many connection and channel objects
// live, the condition on which teardowns wait for their own object's
// operations, and whether the client started Windows Sockets.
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

// Waits until `*refs` is 1 (only the waiting owner's reference left), at most
// `timeout_ms`; true when it is. The object the count belongs to is kept
// alive by that reference. A wait on one process-wide condition, woken by
// WakeTeardowns.
bool WaitForOneReference(const Counter32* refs, DWORD timeout_ms);
// Called by a Release that left one reference, after its decrement and
// without touching the object again; touches only process-wide state, and
// takes the condition's lock only while a teardown waits.
void WakeTeardowns();

// True while the client has Windows Sockets started.
bool SocketLibraryStarted();
// Starts Windows Sockets (version 2.0) unless the client has already; true
// when it is running.
bool StartSocketLibrary();
// Stops Windows Sockets if the client started it.
void StopSocketLibrary();

}  // namespace halyard
