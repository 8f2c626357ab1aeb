// What a failed attempt of the Open sequence costs. One that opened nothing
// (no pipe of that name, no port to connect to, a name that does not
// resolve) reached no peer and pays no pause, so an Open that finds nothing
// answers at once. One that opened a pipe or connected a socket and then
// failed a later step pays the close's 100 ms pause, as every close of a
// handle does.
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/win/open_seams.h"
#include "connection_checks.h"
#include "open_environment.h"
#include "tests/support/faulty_transport.h"
#include "tests/support/test_paths.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenAttemptOutcome;
using halyard::OpenConnection;
using halyard::OpenStatus;
using test_support::FaultyTransport;

// The whole Open when every attempt opened nothing. The four attempts cost
// 4 x 100 ms when each paid the close's pause; without it they take a few
// milliseconds, and the bound leaves room for a loaded machine.
constexpr double kNothingOpenedBoundMs = 200.0;
// The close's pause, less a timer tick.
constexpr double kPauseMs = 100.0 - 10.0;
constexpr halyard::Status kNoResources = static_cast<halyard::Status>(0xC000009Au);  // STATUS_INSUFFICIENT_RESOURCES

double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Fails at once, as a name no server knows.
int NotFound(const char* /*node*/, const char* /*service*/, const addrinfo* /*hints*/, addrinfo** /*result*/,
             void* /*context*/) {
  return WSAHOST_NOT_FOUND;
}

class OpenCostTest : public OpenEnvironment {
 protected:
  // The time OpenConnection took; it must fail.
  double TimeFailedOpen() {
    Connection* connection = nullptr;
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const OpenStatus status = OpenConnection(&connection, 0);
    const double ms = MillisecondsSince(start);
    EXPECT_EQ(status, OpenStatus::Failed);
    if (connection != nullptr) connection->Teardown();
    return ms;
  }
};

struct NothingOpened {
  const char* name;
  const char* config;  // the current directory's Halyard.cfg; null: none
  bool registered;     // ports registered (nothing listens on them)
  bool unresolved;     // every name fails to resolve at once
  std::vector<OpenAttemptOutcome> outcomes;
};

std::ostream& operator<<(std::ostream& out, const NothingOpened& c) { return out << c.name; }

constexpr OpenAttemptOutcome kFailed = OpenAttemptOutcome::Failed;
constexpr OpenAttemptOutcome kSkipped = OpenAttemptOutcome::Skipped;

const NothingOpened kNothingOpened[] = {
    // No simulator, no configuration, no registered ports.
    {"NothingAtAll", nullptr, false, false, {kFailed, kSkipped, kSkipped, kFailed}},
    {"ConfiguredPipeNotThere",
     "[Halyard]\r\nPort=bw-open-cost-nobody\r\n",
     false,
     false,
     {kFailed, kSkipped, kSkipped, kFailed}},
    // A port to connect to, but no address: no socket is made.
    {"NamesNotResolved", nullptr, true, true, {kFailed, kFailed, kFailed, kFailed}},
};

class OpenNothingOpenedTest : public OpenCostTest, public ::testing::WithParamInterface<NothingOpened> {};

TEST_P(OpenNothingOpenedTest, CostsNoPause) {
  const NothingOpened& c = GetParam();
  if (c.config != nullptr) WriteConfig(c.config);
  if (c.registered) RegisterPorts("1", "1");
  if (c.unresolved) {
    halyard::OpenSeams seams;
    seams.resolver = &NotFound;
    UseSeams(seams);
  }
  const double ms = TimeFailedOpen();
  EXPECT_LT(ms, kNothingOpenedBoundMs);
  EXPECT_EQ(outcomes, c.outcomes);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenNothingOpenedTest, ::testing::ValuesIn(kNothingOpened),
                         [](const ::testing::TestParamInfo<NothingOpened>& param_info) {
                           return param_info.param.name;
                         });

// The pipe opens or the socket connects, and the connection's first read is
// refused: the attempt fails after its handle was opened, and its close
// pauses. The Open falls back and finds nothing else.
class OpenedThenFailedTest : public OpenCostTest, public ::testing::WithParamInterface<LoopbackKind> {};

TEST_P(OpenedThenFailedTest, PaysTheClosesPause) {
  const std::string pipe_name = test_support::UniqueName("bw-open-cost");
  LoopbackServer server(GetParam(), GetParam() == LoopbackKind::Pipe ? PipeAt(LocalPipePath(pipe_name))
                                                                     : test_support::LoopbackOptions());
  ASSERT_TRUE(server.Listen());
  WriteConfig(GetParam() == LoopbackKind::Pipe
                  ? "[Halyard]\r\nPort=" + pipe_name + "\r\n"
                  : "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=" + server.port() + "\r\n");
  FaultyTransport transport;
  transport.Plan(FaultyTransport::Direction::Read, 1, FaultyTransport::Fault::AtSubmit, kNoResources);
  halyard::OpenSeams seams;
  seams.transport = &transport;
  UseSeams(seams);

  TimeFailedOpen();
  EXPECT_TRUE(server.WaitClient(2000));
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes[0], OpenAttemptOutcome::Failed);
  EXPECT_EQ(transport.issued(FaultyTransport::Direction::Read), 1);
  EXPECT_GE(attempt_ms[0], kPauseMs);
  ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Transports, OpenedThenFailedTest, ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4),
                         [](const ::testing::TestParamInfo<LoopbackKind>& param_info) {
                           return test_support::LoopbackKindName(param_info.param);
                         });

}  // namespace
}  // namespace opening_test
