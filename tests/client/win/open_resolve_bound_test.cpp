// How long a TCP attempt waits for its name to resolve. The resolver stands
// in for getaddrinfo and holds its answer until the test lets it go (or for
// 12 s, longer than Windows takes for a name no server answers): the attempt
// fails at the 5 s bound and the Open goes on with its fallbacks; the late
// answer is freed by the resolver's thread, after the Open has returned.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <gtest/gtest.h>

#include "client/core/allocation.h"
#include "client/win/bounded_resolve.h"
#include "connection_checks.h"
#include "open_environment.h"
#include "tests/support/import_route.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenAttemptOutcome;
using halyard::OpenConnection;
using halyard::OpenStatus;

// A resolver that answers, with getaddrinfo's own list, once `answer` is set
// (at most 12 s on), after `delay_ms` at the least.
struct HeldResolver {
  HANDLE answer = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD delay_ms = 0;
  volatile LONG calls = 0;
  addrinfo* volatile list = nullptr;  // the answer given
  HeldResolver() = default;
  HeldResolver(const HeldResolver&) = delete;
  HeldResolver& operator=(const HeldResolver&) = delete;
  ~HeldResolver() { CloseHandle(answer); }

  static int Resolve(const char* node, const char* service, const addrinfo* hints, addrinfo** result, void* context) {
    HeldResolver* self = static_cast<HeldResolver*>(context);
    InterlockedIncrement(&self->calls);
    WaitForSingleObject(self->answer, 12000);
    // A scripted lookup time, not a wait for anything.
    if (self->delay_ms != 0) Sleep(self->delay_ms);
    const int error = getaddrinfo(node, service, hints, result);
    if (error == 0) self->list = *result;
    return error;
  }
};

// Lists given back through the program's freeaddrinfo import.
using FreeAddrInfo = void(WSAAPI*)(addrinfo*);
FreeAddrInfo g_real_freeaddrinfo = nullptr;
addrinfo* volatile g_last_freed = nullptr;

void WSAAPI CountingFreeAddrInfo(addrinfo* list) {
  g_last_freed = list;
  g_real_freeaddrinfo(list);
}

bool RouteFreeAddrInfo() {
  if (g_real_freeaddrinfo != nullptr) return true;
  void* original =
      test_support::RouteImport("WS2_32.dll", "freeaddrinfo", reinterpret_cast<void*>(&CountingFreeAddrInfo));
  if (original == nullptr) return false;
  g_real_freeaddrinfo = reinterpret_cast<FreeAddrInfo>(original);
  return true;
}

class OpenResolveBoundTest : public OpenEnvironment {
 protected:
  // The resolver lives until the test's end, when TearDown puts the system's
  // own back.
  static halyard::OpenSeams ResolverSeams(HeldResolver* resolver) {
    halyard::OpenSeams seams;
    seams.resolver = &HeldResolver::Resolve;
    seams.resolver_context = resolver;
    return seams;
  }
};

TEST_F(OpenResolveBoundTest, ANameThatIsNotAnsweredEndsTheAttemptAtTheBound) {
  ASSERT_TRUE(RouteFreeAddrInfo());
  const int32_t blocks_before = halyard::LiveBlockCount();
  HeldResolver resolver;
  UseSeams(ResolverSeams(&resolver));
  test_support::LoopbackServer server(LoopbackKind::Tcp4);
  ASSERT_TRUE(server.Listen());
  WriteConfig("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + server.port() + "\r\n");

  Connection* connection = nullptr;
  EXPECT_EQ(OpenConnection(&connection, 0), OpenStatus::Failed);
  EXPECT_EQ(connection, nullptr);
  ASSERT_FALSE(attempts.empty());
  EXPECT_EQ(attempts[0].kind, OpenAttemptKind::IPv4);
  EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Failed);
  EXPECT_EQ(errors[0], static_cast<uint32_t>(WSATRY_AGAIN));
  EXPECT_EQ(connect_bounds[0], 0u);  // no connect was tried
  // The 5 s bound, not the resolver's 12 s; the upper figure only tells the
  // two apart on a loaded machine.
  EXPECT_GE(attempt_ms[0], 5000.0 - 20.0);
  EXPECT_LT(attempt_ms[0], 5000.0 + 4000.0);
  // The default pipe follows, as after any failed attempt on 127.0.0.1.
  EXPECT_EQ(attempts.back().kind, OpenAttemptKind::Pipe);
  EXPECT_EQ(resolver.calls, 1);
  ExpectNothingLeft();

  // The resolver still holds its answer; once it gives it, its thread frees
  // the list and the block it shared with the attempt.
  EXPECT_EQ(halyard::LiveBlockCount(), blocks_before + 1);
  SetEvent(resolver.answer);
  EXPECT_TRUE(WaitUntil([&] { return resolver.list != nullptr && g_last_freed == resolver.list; }));
  EXPECT_TRUE(WaitUntil([&] { return halyard::LiveBlockCount() == blocks_before; }));
}

TEST_F(OpenResolveBoundTest, ANameAnsweredWithinTheBoundConnects) {
  ASSERT_TRUE(RouteFreeAddrInfo());
  HeldResolver resolver;
  resolver.delay_ms = 300;
  SetEvent(resolver.answer);
  UseSeams(ResolverSeams(&resolver));
  test_support::LoopbackServer server(LoopbackKind::Tcp4);
  ASSERT_TRUE(server.Listen());
  WriteConfig("[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + server.port() + "\r\n");

  Connection* connection = nullptr;
  ASSERT_EQ(OpenConnection(&connection, 0), OpenStatus::Connected);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(server.WaitClient(5000));
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_GE(attempt_ms[0], 290.0);
  // The attempt took the answer and freed it once connected.
  EXPECT_EQ(g_last_freed, resolver.list);
  ExpectReadPendingAndNothingSent(connection, server);
  CloseAndExpectNothingLeft(connection);
}

}  // namespace
}  // namespace opening_test
