#pragma once
// Name resolution that gives up after a bound. getaddrinfo on a name that no
// server answers takes about 10 s on Windows, and a session pays it at every
// command: the lookup runs on a thread of its own, and the attempt stops
// waiting for it at the bound. The thread's late answer is freed by the
// thread, without touching the attempt.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace halyard {

// The longest an attempt waits for its name to resolve.
constexpr DWORD kResolveBoundMs = 5000;

// getaddrinfo's contract: 0 and *result (freed with freeaddrinfo), or the
// Windows Sockets error. Tests stand in their own.
using NameResolver = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** result,
                             void* context);

// Resolves node and service with `resolver` (null: getaddrinfo) on a worker
// thread and waits for it at most bound_ms. 0 with *result, or the error:
// WSATRY_AGAIN when no answer came in time (as when no name server answers),
// WSA_NOT_ENOUGH_MEMORY when the worker could not be set up. Windows Sockets
// must be started by the caller; the worker keeps them started, with a
// reference of its own, for as long as it runs.
int ResolveBounded(NameResolver resolver, void* context, const char* node, const char* service, const addrinfo& hints,
                   addrinfo** result, DWORD bound_ms);

}  // namespace halyard
