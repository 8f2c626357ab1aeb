// What a bounded TCP connect reports, as the doctor shows it: a refusal
// (nothing listens) as refused, at once; a port that never answers as a
// time-out at the bound; and any other failure the socket reports before the
// bound as that failure, not as a refusal. Each failure reaches the report
// with its own error, so the advice differs.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <gtest/gtest.h>

#include "client/win/bounded_connect.h"
#include "tests/support/full_accept_queue.h"
#include "tests/support/import_route.h"
#include "tests/support/loopback_server.h"
#include "tests/support/socket_library.h"

namespace opening_test {
namespace {

// A fresh socket of the address's family connected with the bound: the
// error and how long it took.
struct ConnectOutcome {
  DWORD error = 0;
  DWORD ms = 0;
};

ConnectOutcome Connect(const std::string& address, const std::string& port, uint32_t bound_ms) {
  addrinfo hints = {};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  ConnectOutcome outcome;
  if (getaddrinfo(address.c_str(), port.c_str(), &hints, &list) != 0) {
    outcome.error = static_cast<DWORD>(WSAGetLastError());
    return outcome;
  }
  SOCKET s = socket(list->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    outcome.error = static_cast<DWORD>(WSAGetLastError());
    freeaddrinfo(list);
    return outcome;
  }
  const DWORD start = GetTickCount();
  outcome.error = halyard::BoundedConnect(s, list->ai_addr, static_cast<int>(list->ai_addrlen), bound_ms);
  outcome.ms = GetTickCount() - start;
  closesocket(s);
  freeaddrinfo(list);
  return outcome;
}

class BoundedConnectTest : public ::testing::TestWithParam<int> {
 protected:
  test_support::SocketsForTest sockets_;
};

TEST_P(BoundedConnectTest, APortNobodyListensOnIsRefusedAtOnce) {
  ASSERT_TRUE(sockets_.started());
  // Bound, not listening: the port is ours and refuses.
  test_support::LoopbackServer closed(GetParam() == AF_INET ? test_support::LoopbackKind::Tcp4
                                                            : test_support::LoopbackKind::Tcp6);
  ASSERT_TRUE(closed.bound());
  const ConnectOutcome outcome = Connect(GetParam() == AF_INET ? "127.0.0.1" : "::1", closed.port(), 5000);
  EXPECT_EQ(outcome.error, static_cast<DWORD>(WSAECONNREFUSED));
  EXPECT_LT(outcome.ms, 4000u);
}

TEST_P(BoundedConnectTest, APortThatNeverAnswersTimesOutAtTheBound) {
  test_support::FullAcceptQueue queue(GetParam());
  ASSERT_TRUE(queue.full());
  const ConnectOutcome outcome = Connect(queue.address(), queue.port(), 500);
  EXPECT_EQ(outcome.error, static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_GE(outcome.ms, 480u);
}

// The error a failed connect leaves on the socket, as the test says: on a
// network a connect also fails as unreachable (a router's answer, or no
// neighbour on the link after about 3 s), or the system's own SYN
// retransmissions time out first; loopback gives only refusals, so the
// socket's answer is replaced through the program's getsockopt import.
using GetSockOptFunction = int(WSAAPI*)(SOCKET, int, int, char*, int*);
GetSockOptFunction g_system_getsockopt = nullptr;
int g_socket_error = 0;

int WSAAPI SocketErrorAsPlanned(SOCKET s, int level, int name, char* value, int* size) {
  const int result = g_system_getsockopt(s, level, name, value, size);
  if (result == 0 && level == SOL_SOCKET && name == SO_ERROR && g_socket_error != 0 && *size >= 4) {
    const int error = *reinterpret_cast<int*>(value);
    if (error != 0) *reinterpret_cast<int*>(value) = g_socket_error;
  }
  return result;
}

TEST_P(BoundedConnectTest, TheErrorTheSocketReportsIsReturnedAsItselfNotAsARefusal) {
  ASSERT_TRUE(sockets_.started());
  if (g_system_getsockopt == nullptr) {
    g_system_getsockopt = reinterpret_cast<GetSockOptFunction>(
        test_support::RouteImport("WS2_32.dll", "getsockopt", reinterpret_cast<void*>(&SocketErrorAsPlanned)));
  }
  ASSERT_NE(g_system_getsockopt, nullptr) << "the program does not import getsockopt";
  test_support::LoopbackServer closed(GetParam() == AF_INET ? test_support::LoopbackKind::Tcp4
                                                            : test_support::LoopbackKind::Tcp6);
  ASSERT_TRUE(closed.bound());
  for (const int error : {WSAETIMEDOUT, WSAEHOSTUNREACH, WSAENETUNREACH, WSAECONNRESET}) {
    g_socket_error = error;
    const ConnectOutcome outcome = Connect(GetParam() == AF_INET ? "127.0.0.1" : "::1", closed.port(), 5000);
    g_socket_error = 0;
    EXPECT_EQ(outcome.error, static_cast<DWORD>(error));
  }
}

INSTANTIATE_TEST_SUITE_P(Ip, BoundedConnectTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == AF_INET ? "IPv4" : "IPv6");
                         });

}  // namespace
}  // namespace opening_test
