#pragma once
// Process-wide state of the client: how many connection objects live, and
// whether the client started Windows Sockets. The teardown of the last
// connection stops the socket library again.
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

// True while the client has Windows Sockets started.
bool SocketLibraryStarted();
// Starts Windows Sockets (version 2.0) unless the client has already; true
// when it is running.
bool StartSocketLibrary();
// Stops Windows Sockets if the client started it.
void StopSocketLibrary();

}  // namespace halyard
