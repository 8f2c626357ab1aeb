#pragma once
// Process-wide state of the client: how many connection and channel objects
// live, which of them their owner has let go, and whether the client started
// Windows Sockets. A teardown waits until every channel object that its owner
// let go is wholly gone; the teardown of the last connection then stops the
// socket library again.
#include <windows.h>

#include <stdint.h>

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
// The owner's last step before it gives back its reference (Channel::LetGo).
void CountChannelLetGo();
// Called once the object has been freed, by whoever gave back its last
// reference; `let_go` tells whether its owner had let it go. Wakes the
// teardowns waiting in WaitLetGoChannelsGone when it was the last such object.
void CountChannelGone(bool let_go);
// Waits until no channel object that its owner let go is left, at most
// `timeout_ms`; true when none is. A wait on a condition, woken by the last
// object's CountChannelGone.
bool WaitLetGoChannelsGone(DWORD timeout_ms);

// True while the client has Windows Sockets started.
bool SocketLibraryStarted();
// Starts Windows Sockets (version 2.0) unless the client has already; true
// when it is running.
bool StartSocketLibrary();
// Stops Windows Sockets if the client started it.
void StopSocketLibrary();

}  // namespace halyard
