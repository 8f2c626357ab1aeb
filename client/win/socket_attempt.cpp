/*
 * Makes the connection object first, then resolves, connects and hands it the socket. Each failing
 * step leaves its error number for the report, and an object that was made but not connected is
 * torn down before the report ends.
 */
#include "socket_attempt.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "client/win/bounded_connect.h"
#include "client/win/bounded_resolve.h"

namespace halyard {
namespace {

// A connected socket, or INVALID_SOCKET with *error the failing step's
// Windows Sockets error. *bound_ms is the connect's bound once one was tried.
SOCKET ConnectSocket(int family, const ConnectionConfig& config, const OpenSeams& seams, DWORD* error,
                     uint32_t* bound_ms) {
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int resolved = ResolveBounded(seams.resolver, seams.resolver_context, config.Address, config.Port, hints, &list,
                                      kResolveBoundMs);
  // The resolver's return value is itself the error number, so the thread's last error is not
  // consulted.
  if (resolved != 0) {
    *error = static_cast<DWORD>(resolved);
    return INVALID_SOCKET;
  }
  // The error preset below stands only when resolving succeeds without a list; otherwise the
  // socket or connect step overwrites it, with 0 on success.
  SOCKET s = INVALID_SOCKET;
  *error = WSAHOST_NOT_FOUND;
  if (list != nullptr) {
    // Only the first address is tried.
    s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
    if (s == INVALID_SOCKET) {
      *error = static_cast<DWORD>(WSAGetLastError());
    } else {
      *bound_ms = ConnectBoundMs(list->ai_addr);
      *error = BoundedConnect(s, list->ai_addr, static_cast<int>(list->ai_addrlen), *bound_ms);
      if (*error != 0) {
        // No connection has been given this socket yet, so it must be closed here.
        closesocket(s);
        s = INVALID_SOCKET;
      }
    }
    // The address passed to the connect points into this list, so it is freed only afterwards.
    freeaddrinfo(list);
  }
  return s;
}

}  // namespace

AttemptResult TrySocket(OpenAttemptKind kind, const ConnectionConfig& config, const NotifyTargets& notify,
                        const OpenSeams& seams, Connection** connected) {
  const int family = kind == OpenAttemptKind::IPv6 ? AF_INET6 : AF_INET;
  const bool has_port = config.Port[0] != '\0';
  AttemptReport report(seams.observer, seams.observer_context, kind, config.Address, config.Port, nullptr, has_port);
  Connection* connection = Connection::Create(ChannelKind::SocketChannel, notify, ConnectionTransport(seams));
  if (connection == nullptr) return report.End(AttemptResult::NoConnectionObject, ERROR_NOT_ENOUGH_MEMORY);
  DWORD error = 0;
  if (has_port) {
    uint32_t bound_ms = 0;
    SOCKET s = ConnectSocket(family, config, seams, &error, &bound_ms);
    report.SetConnectBound(bound_ms);
    if (s != INVALID_SOCKET) {
      if (connection->FinishConnect(reinterpret_cast<HANDLE>(s), config.MaxReceiveSize, config.DisableNagle)) {
        *connected = connection;
        return report.End(AttemptResult::Connected, 0);
      }
      // FinishConnect has already closed the socket; its error is read before the teardown can
      // overwrite it.
      error = GetLastError();
    }
  }
  connection->Teardown();
  return report.End(AttemptResult::Failed, error);
}

}  // namespace halyard
