#include "bounded_connect.h"

#include <ws2tcpip.h>
#include <mstcpip.h>

#include <string.h>

// Older headers lack the initial retransmission setting. Windows 8 knows the
// setting, Windows 10 1709 and later the value that stops SYN retransmission
// after a reset; earlier systems refuse the call.
#ifndef SIO_TCP_INITIAL_RTO
#define SIO_TCP_INITIAL_RTO _WSAIOW(IOC_VENDOR, 17)
#endif
#ifndef TCP_INITIAL_RTO_UNSPECIFIED_RTT
#define TCP_INITIAL_RTO_UNSPECIFIED_RTT ((USHORT)-1)
#endif
#ifndef TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS
#define TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS ((UCHAR)-2)
#endif

namespace halyard {
namespace {

// A loopback peer answers within microseconds unless it does not accept at
// all (a hung simulator, a full accept queue, a filtering firewall): half a
// second covers a machine busy loading a flight and keeps a command with
// nobody there short. Another machine gets 5 s: Windows 7 sends its first
// SYN retransmission after 3 s, so one lost packet on a network is still
// answered before the bound.
constexpr uint32_t kLoopbackBoundMs = 500;
constexpr uint32_t kRemoteBoundMs = 5000;

struct InitialRto {
  USHORT Rtt;
  UCHAR MaxSynRetransmissions;
};

// A refused loopback connect then fails at the reset instead of after the
// system's SYN retransmissions. Systems without the setting refuse it: the
// bound alone then limits the wait.
void NoSynRetransmissions(SOCKET s) {
  InitialRto rto = {TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  WSAIoctl(s, SIO_TCP_INITIAL_RTO, &rto, sizeof rto, nullptr, 0, &returned, nullptr, nullptr);
}

bool SetBlocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

DWORD LastSocketError() { return static_cast<DWORD>(WSAGetLastError()); }

// Waits for the pending connect: writable when it is made, in the exception
// set when it failed (Windows reports a failed connect there, not as
// writable). select rather than WSAPoll: WSAPoll before Windows 10 2004 never
// reports a refused connect and would wait out the bound.
DWORD AwaitConnect(SOCKET s, uint32_t bound_ms) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval wait = {static_cast<long>(bound_ms / 1000), static_cast<long>(bound_ms % 1000) * 1000};
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) return LastSocketError();
  if (ready == 0) return WSAETIMEDOUT;
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return LastSocketError();
  if (error != 0) return static_cast<DWORD>(error);
  return FD_ISSET(s, &writable) ? 0 : WSAECONNREFUSED;
}

}  // namespace

bool IsLoopbackAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& in = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(in.s6_addr, kLoopback, 16) == 0) return true;
    return memcmp(in.s6_addr, kMappedPrefix, 12) == 0 && in.s6_addr[12] == 127;
  }
  return false;
}

uint32_t ConnectBoundMs(const sockaddr* address) {
  return IsLoopbackAddress(address) ? kLoopbackBoundMs : kRemoteBoundMs;
}

DWORD BoundedConnect(SOCKET s, const sockaddr* address, int length, uint32_t bound_ms) {
  if (IsLoopbackAddress(address)) NoSynRetransmissions(s);
  if (!SetBlocking(s, false)) return LastSocketError();
  DWORD error = 0;
  if (connect(s, address, length) != 0) {
    error = LastSocketError();
    if (error == WSAEWOULDBLOCK) error = AwaitConnect(s, bound_ms);
  }
  // The channel's overlapped reads and writes work in either mode, but it
  // expects the mode every socket starts in.
  if (error == 0 && !SetBlocking(s, true)) error = LastSocketError();
  return error;
}

}  // namespace halyard
