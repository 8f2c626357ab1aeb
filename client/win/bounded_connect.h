#pragma once
// A TCP connect that gives up after a bound instead of the system's own
// retries (about 2 s for a refused loopback port on Windows, about 21 s for
// an address that drops the packets).
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

namespace halyard {

// True for 127.0.0.0/8, ::1 and an IPv4-mapped 127.0.0.0/8 address.
bool IsLoopbackAddress(const sockaddr* address);

// How long a connect to this address may wait for an answer, in ms.
uint32_t ConnectBoundMs(const sockaddr* address);

// Connects `s` (a fresh TCP socket of the address's family) and waits at most
// bound_ms for the answer. 0 on success, with the socket back in blocking
// mode as socket() made it (overlapped I/O works on it as on any other);
// else the Windows Sockets error, WSAETIMEDOUT when no answer came in time.
DWORD BoundedConnect(SOCKET s, const sockaddr* address, int length, uint32_t bound_ms);

}  // namespace halyard
