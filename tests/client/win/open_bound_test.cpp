// How long a TCP attempt waits for an answer: a loopback port that drops
// every SYN (its accept queue is full) ends the attempt after the loopback
// bound, over IPv4 and IPv6, and the Open goes on with its fallbacks.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <gtest/gtest.h>

#include "client/win/bounded_connect.h"
#include "connection_checks.h"
#include "open_environment.h"
#include "tests/support/full_accept_queue.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenAttemptOutcome;
using halyard::OpenConnection;
using halyard::OpenStatus;

constexpr uint32_t kLoopbackBoundMs = 500;

struct BoundCase {
  const char* name;
  int family;
  OpenAttemptKind kind;
  const char* protocol;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class OpenBoundTest : public OpenEnvironment, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(OpenBoundTest, APortThatDropsSynsEndsTheAttemptAtTheBound) {
  const BoundCase& c = GetParam();
  test_support::FullAcceptQueue queue(c.family);
  ASSERT_TRUE(queue.full()) << "a connect to the full queue was answered at once";
  WriteConfig(std::string("[Halyard]\r\nProtocol=") + c.protocol + "\r\nAddress=" + queue.address() +
              "\r\nPort=" + queue.port() + "\r\n");

  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  ASSERT_FALSE(attempts.empty());
  EXPECT_EQ(attempts[0].kind, c.kind);
  EXPECT_EQ(attempts[0].port, queue.port());
  EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Failed);
  EXPECT_EQ(errors[0], static_cast<uint32_t>(WSAETIMEDOUT));
  EXPECT_EQ(connect_bounds[0], kLoopbackBoundMs);
  // The wait is the bound's, not the system's SYN retries (about 21 s): the
  // upper figure only tells a bounded wait from an unbounded one.
  EXPECT_GE(attempt_ms[0], kLoopbackBoundMs - 20.0);
  EXPECT_LT(attempt_ms[0], 4000.0);
  // The fallbacks still follow (IPv6 -> IPv4 -> default pipe, IPv4 -> default pipe).
  EXPECT_EQ(attempts.back().kind, OpenAttemptKind::Pipe);
}

INSTANTIATE_TEST_SUITE_P(Ip, OpenBoundTest,
                         ::testing::Values(BoundCase{"IPv4", AF_INET, OpenAttemptKind::IPv4, "IPv4"},
                                           BoundCase{"IPv6", AF_INET6, OpenAttemptKind::IPv6, "IPv6"}),
                         [](const ::testing::TestParamInfo<BoundCase>& param_info) { return param_info.param.name; });

// Which addresses count as this machine's for the bound. Only parsed, never
// connected to.
TEST(ConnectBound, LoopbackAddressesGetTheShortBound) {
  const struct {
    const char* address;
    uint32_t bound_ms;
  } cases[] = {
      {"127.0.0.1", 500},    {"127.255.0.9", 500}, {"::1", 500},  {"::ffff:127.0.0.2", 500},
      {"128.0.0.1", 5000},   {"192.0.2.7", 5000},  {"::2", 5000}, {"::ffff:10.0.0.1", 5000},
      {"2001:db8::1", 5000},
  };
  test_support::SocketsForTest sockets;
  ASSERT_TRUE(sockets.started());
  for (const auto& c : cases) {
    addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    ASSERT_EQ(getaddrinfo(c.address, "1", &hints, &list), 0) << c.address;
    EXPECT_EQ(halyard::ConnectBoundMs(list->ai_addr), c.bound_ms) << c.address;
    freeaddrinfo(list);
  }
}

}  // namespace
}  // namespace opening_test
