// --listen: the TCP listener binds to the address it is given and nowhere
// else. 127.0.0.2 is on this machine's loopback like 127.0.0.1 but is another
// address, so a peer told to listen there is reached there and refused at
// 127.0.0.1 on the same port. An address this machine does not hold cannot be
// listened on (exit 1); nothing is sent to it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string.h>

#include "peer_test_base.h"
#include "tests/support/socket_library.h"

namespace peer_test {
namespace {

// The Windows Sockets error of a blocking connect to ipv4:port, 0 when it
// connected (the socket is closed again at once).
int ConnectError(const char* ipv4, uint16_t port) {
  static SocketsForTest sockets;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4, &a.sin_addr) != 1) {
    closesocket(s);
    return -1;
  }
  const int error = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : WSAGetLastError();
  closesocket(s);
  return error;
}

TEST(ListenAddressTest, ListensWhereToldAndNotOnTheDefaultAddress) {
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--no-pipe", "--no-tcp6", "--listen", "127.0.0.2", "--timeout-ms", "60000"}))
      << peer.RawLog();
  Fields listening;
  ASSERT_TRUE(peer.WaitForLine([](const Fields& f) { return Field(f, "event") == "listening"; }, 5000, &listening));
  EXPECT_EQ(Field(listening, "tcp4_address"), "127.0.0.2");
  const uint16_t port = peer.tcp4_port();
  ASSERT_NE(port, 0);

  EXPECT_EQ(ConnectError("127.0.0.1", port), WSAECONNREFUSED);
  EXPECT_EQ(ConnectError("127.0.0.2", port), 0);
  // The one session is the one made at 127.0.0.2.
  ASSERT_TRUE(peer.WaitForEvents("session_end", 1, 10000)) << peer.RawLog();
  const std::vector<Fields> starts = peer.Events("session_start");
  ASSERT_EQ(starts.size(), 1u) << peer.RawLog();
  EXPECT_EQ(Field(starts[0], "transport"), "tcp4");
}

TEST(ListenAddressTest, DefaultListenersNameTheirLoopbackAddresses) {
  PeerProcess peer;
  ASSERT_TRUE(peer.Start({"--no-pipe", "--timeout-ms", "60000"})) << peer.RawLog();
  Fields listening;
  ASSERT_TRUE(peer.WaitForLine([](const Fields& f) { return Field(f, "event") == "listening"; }, 5000, &listening));
  EXPECT_EQ(Field(listening, "tcp4_address"), "127.0.0.1");
  EXPECT_EQ(Field(listening, "tcp6_address"), "::1");
  EXPECT_EQ(ConnectError("127.0.0.1", peer.tcp4_port()), 0);
}

// 192.0.2.1 is a documentation address that no machine holds: binding to it
// fails before anything is sent.
TEST(ListenAddressTest, AnAddressOfNoInterfaceIsARuntimeFailure) {
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured({"--no-pipe", "--no-tcp6", "--listen", "192.0.2.1"}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 1u);
  const std::string errors = peer.CapturedErrors();
  EXPECT_NE(errors.find("cannot listen on port 0, on 192.0.2.1 (error 10049)"), std::string::npos) << errors;
}

TEST(ListenAddressTest, ANameIsRefusedWithoutLookingItUp) {
  PeerProcess peer;
  ASSERT_TRUE(peer.StartCaptured({"--listen", "localhost"}));
  DWORD code = 99;
  ASSERT_TRUE(peer.WaitExit(15000, &code));
  EXPECT_EQ(code, 2u);
  EXPECT_NE(peer.CapturedErrors().find("is not an IPv4 or IPv6 address"), std::string::npos) << peer.CapturedErrors();
}

}  // namespace
}  // namespace peer_test
