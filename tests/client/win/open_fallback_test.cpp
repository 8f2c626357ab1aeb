// The transports that an Open tries, in order, and where it ends up: against
// real pipes and loopback ports served in this process, real "Halyard.cfg"
// files and real registered ports.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/config.h"
#include "connection_checks.h"
#include "open_environment.h"

namespace opening_test {
namespace {

using halyard::Connection;
using halyard::OpenConnection;
using halyard::OpenStatus;
using halyard::SectionIndex;

// What is running while the Open looks.
enum Serve : unsigned {
  kServeNothing = 0,
  kDefaultPipe = 1u << 0,  // the simulator's default pipe
  kNamedPipe = 1u << 1,    // the pipe named $N
  kListenR4 = 1u << 2,     // the registered IPv4 port
  kListenR6 = 1u << 3,     // the registered IPv6 port
  kListenO4 = 1u << 4,     // port $O4 on 127.0.0.2
  // Bits 1, 4 and 8, so 13. The named pipe and the $O4 port stay out, which lets a scenario serve
  // all of this machine's usual places and still expect a configured other address to fail.
  kEverythingLocal = kDefaultPipe | kListenR4 | kListenR6,
};

// Which of them the connection reached.
enum class Reached { Nothing, DefaultPipe, NamedPipe, R4, R6, O4 };

// Texts may hold: $N the test's pipe name, $NP its path, $DP the default pipe
// path; $R4 and $R6 the registered ports (on 127.0.0.1 and ::1), $F4 and $F6
// other ports there, $O4 a port on 127.0.0.2. Ports refuse connections unless
// served.
struct ExpectedAttempt {
  OpenAttemptKind kind;
  const char* address;
  const char* port;
  const char* pipe_path;  // null for TCP
  // False when the attempt is reported but had no port to connect to.
  bool connect_tried;
};

// One row of the table: what is configured, registered and running, then the attempts and the end
// that must follow. Registration and serving are separate, so a registered port may have nothing
// listening on it.
struct FallbackScenario {
  const char* name;
  SectionIndex section;
  const char* config;  // current directory's Halyard.cfg; null: none anywhere
  bool registered;     // $R4 and $R6 are the registered ports
  unsigned serve;
  Reached reached;
  std::vector<ExpectedAttempt> attempts;
};

std::ostream& operator<<(std::ostream& out, const FallbackScenario& s) { return out << s.name; }

ExpectedAttempt Pipe(const char* address, const char* port, const char* path) {
  // A pipe attempt has a path even without a configured port, so it is expected to be tried every
  // time.
  return {OpenAttemptKind::Pipe, address, port, path, true};
}
ExpectedAttempt V6(const char* address, const char* port) {
  // The port's text decides whether a connect is expected, and it is looked at before expansion:
  // "" gives false, "$R6" gives true.
  return {OpenAttemptKind::IPv6, address, port, nullptr, port[0] != '\0'};
}
ExpectedAttempt V4(const char* address, const char* port) {
  return {OpenAttemptKind::IPv4, address, port, nullptr, port[0] != '\0'};
}

// The two differ only in the address, "" against ".", which tells an unconfigured first attempt
// from the closing fallback to the same pipe. Both must be defined before kScenarios, whose rows
// copy them while it is initialized.
const ExpectedAttempt kFirstDefaultPipe = Pipe("", "", "$DP");
const ExpectedAttempt kLastDefaultPipe = Pipe(".", "", "$DP");

// clang-format off
const FallbackScenario kScenarios[] = {
  {"NothingRunning", 0, nullptr, false, kServeNothing, Reached::Nothing,
   {kFirstDefaultPipe, V6("::1", ""), V4("127.0.0.1", ""), kLastDefaultPipe}},
  {"NoConfigSectionReadsNoFile", halyard::kNoConfigSection, "[Halyard]\nPort=$N\n", false, kNamedPipe,
   Reached::Nothing,
   {kFirstDefaultPipe, V6("::1", ""), V4("127.0.0.1", ""), kLastDefaultPipe}},
  {"RegisteredPortsNothingListens", 0, nullptr, true, kServeNothing, Reached::Nothing,
   {kFirstDefaultPipe, V6("::1", "$R6"), V4("127.0.0.1", "$R4"), kLastDefaultPipe}},
  {"RegisteredIPv4Listens", 0, nullptr, true, kListenR4, Reached::R4,
   {kFirstDefaultPipe, V6("::1", "$R6"), V4("127.0.0.1", "$R4")}},
  {"RegisteredIPv6Listens", 0, nullptr, true, kListenR6 | kListenR4, Reached::R6,
   {kFirstDefaultPipe, V6("::1", "$R6")}},
  {"DefaultPipeServed", 0, nullptr, true, kEverythingLocal, Reached::DefaultPipe,
   {kFirstDefaultPipe}},
  {"ConfiguredPipeNameNothingServed", 0, "[Halyard]\nPort=$N\n", false, kServeNothing, Reached::Nothing,
   {Pipe("", "$N", "$NP"), V6("::1", ""), V4("127.0.0.1", ""), kLastDefaultPipe}},
  {"ConfiguredPipeNameServed", 0, "[Halyard]\nPort=$N\n", false, kNamedPipe | kDefaultPipe,
   Reached::NamedPipe,
   {Pipe("", "$N", "$NP")}},
  {"ConfiguredPipeNameFallsBackToDefault", 0, "[Halyard]\nPort=$N\n", true, kDefaultPipe,
   Reached::DefaultPipe,
   {Pipe("", "$N", "$NP"), V6("::1", "$R6"), V4("127.0.0.1", "$R4"), kLastDefaultPipe}},
  {"NumberedSectionPipeOnDot", 7, "[Halyard.7]\nProtocol=Pipe\nAddress=.\n", false, kServeNothing,
   Reached::Nothing,
   {Pipe(".", "", "$DP"), V6("::1", ""), V4("127.0.0.1", ""), kLastDefaultPipe}},
  {"IPv6LoopbackThenIPv4ThenPipe", 0, "[Halyard]\nProtocol=IPv6\nAddress=::1\nPort=$F6\n", true,
   kDefaultPipe, Reached::DefaultPipe,
   {V6("::1", "$F6"), V4("127.0.0.1", "$R4"), kLastDefaultPipe}},
  // A file that names the protocol but no port leaves the registry unread.
  {"IPv4LoopbackWithoutPort", 0, "[Halyard]\nProtocol=IPv4\nAddress=127.0.0.1\n", true, kListenR4,
   Reached::Nothing,
   {V4("127.0.0.1", ""), kLastDefaultPipe}},
  // Another machine, by address or by name, gets one attempt even where a
  // fallback would have found the simulator.
  {"OtherMachineIPv4", 0, "[Halyard]\nProtocol=IPv4\nAddress=127.0.0.2\nPort=$O4\n", true,
   kEverythingLocal, Reached::Nothing,
   {V4("127.0.0.2", "$O4")}},
  {"OtherMachineIPv4Reached", 0, "[Halyard]\nProtocol=IPv4\nAddress=127.0.0.2\nPort=$O4\n", true,
   kEverythingLocal | kListenO4, Reached::O4,
   {V4("127.0.0.2", "$O4")}},
  {"OtherMachineByNameLocalhost", 0, "[Halyard]\nProtocol=IPv4\nAddress=localhost\nPort=$F4\n", true,
   kEverythingLocal, Reached::Nothing,
   {V4("localhost", "$F4")}},
  {"IPv6LoopbackSpelledOut", 0, "[Halyard]\nProtocol=IPv6\nAddress=0:0:0:0:0:0:0:1\nPort=$F6\n", true,
   kEverythingLocal, Reached::Nothing,
   {V6("0:0:0:0:0:0:0:1", "$F6")}},
};
// clang-format on

std::string ScenarioName(const ::testing::TestParamInfo<FallbackScenario>& info) { return info.param.name; }

// Holds a server for each place a scenario can name. They exist in every test, but only those in
// the scenario's serve bits are told to listen.
class OpenFallbackTest : public OpenEnvironment, public ::testing::WithParamInterface<FallbackScenario> {
 protected:
  void SetUp() override {
    OpenEnvironment::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be checked
    // here before going on.
    ASSERT_FALSE(HasFatalFailure());
    // The port numbers go into the configuration, the registry and the expected attempts, so all
    // five servers need theirs before the test body starts.
    for (const LoopbackServer* port : {&r4_, &r6_, &f4_, &f6_, &o4_}) ASSERT_TRUE(port->bound());
    static int serial = 0;
    char name[80];
    // The process id separates test programs running side by side, and the serial separates the
    // tests within one, as in "Brindlewave Opening\1234-1" and then "-2".
    snprintf(name, sizeof(name), "Brindlewave Opening\\%lu-%d", GetCurrentProcessId(), ++serial);
    pipe_name_ = name;
    // Created here and not with the other servers, because its path needs the name made just
    // above.
    named_pipe_.reset(new LoopbackServer(LoopbackKind::Pipe, PipeAt(LocalPipePath(pipe_name_))));
  }

  // Replaces the tokens one kind at a time, in the table's order. $NP has to come before $N, or
  // "$NP" would turn into the pipe's name followed by a "P". With the name "Brindlewave
  // Opening\1234-1", "Port=$N" becomes "Port=Brindlewave Opening\1234-1".
  std::string Expand(const char* text) const {
    const std::pair<const char*, std::string> tokens[] = {
        {"$NP", LocalPipePath(pipe_name_)},
        {"$N", pipe_name_},
        {"$DP", kDefaultPipePath},
        {"$R4", r4_.port()},
        {"$R6", r6_.port()},
        {"$F4", f4_.port()},
        {"$F6", f6_.port()},
        {"$O4", o4_.port()},
    };
    std::string result = text;
    for (const auto& token : tokens) {
      for (size_t at = result.find(token.first); at != std::string::npos; at = result.find(token.first, at)) {
        result.replace(at, strlen(token.first), token.second);
        // Goes on behind the inserted text, so a replacement is not searched again for the same
        // token.
        at += token.second.size();
      }
    }
    return result;
  }

  // Turns a table row's attempts into the form the observer records, so the two lists can be
  // compared whole, including their order and length.
  std::vector<RecordedAttempt> Expected(const std::vector<ExpectedAttempt>& expected) const {
    std::vector<RecordedAttempt> result;
    for (const ExpectedAttempt& e : expected) {
      result.push_back({e.kind, Expand(e.address), Expand(e.port), e.pipe_path != nullptr,
                        e.pipe_path != nullptr ? Expand(e.pipe_path) : std::string(), e.connect_tried});
    }
    return result;
  }

  LoopbackServer r4_{LoopbackKind::Tcp4};
  LoopbackServer r6_{LoopbackKind::Tcp6};
  LoopbackServer f4_{LoopbackKind::Tcp4};
  LoopbackServer f6_{LoopbackKind::Tcp6};
  LoopbackServer o4_{LoopbackKind::Tcp4, TcpAt("127.0.0.2")};
  LoopbackServer default_pipe_{LoopbackKind::Pipe, PipeAt(kDefaultPipePath)};
  std::unique_ptr<LoopbackServer> named_pipe_;
  std::string pipe_name_;
};

TEST_P(OpenFallbackTest, AttemptsInOrderAndOutcome) {
  const FallbackScenario& s = GetParam();
  if (s.config != nullptr) WriteConfig(Expand(s.config));
  // Registers the numbers whether or not anything listens on them; without this step the default
  // addresses have no port to try.
  if (s.registered) RegisterPorts(r4_.port().c_str(), r6_.port().c_str());
  // Listen runs only when its bit is set, since || stops at a true left side; a server that is not
  // wanted passes the check untouched.
  EXPECT_TRUE(!(s.serve & kDefaultPipe) || default_pipe_.Listen());
  EXPECT_TRUE(!(s.serve & kNamedPipe) || named_pipe_->Listen());
  EXPECT_TRUE(!(s.serve & kListenR4) || r4_.Listen());
  EXPECT_TRUE(!(s.serve & kListenR6) || r6_.Listen());
  EXPECT_TRUE(!(s.serve & kListenO4) || o4_.Listen());
  // The checks above do not stop the test by themselves. Without their servers the results below
  // would mean nothing, so it ends here.
  ASSERT_FALSE(HasFailure());

  // Starts as a non-null value, its own address, so that a null afterwards shows that
  // OpenConnection wrote it. It must not be followed before the status has been checked.
  Connection* connection = reinterpret_cast<Connection*>(&connection);
  const OpenStatus status = OpenConnection(&connection, s.section);

  EXPECT_EQ(attempts, Expected(s.attempts));
  // Only the server reached has a client.
  const bool default_pipe_reached = (s.serve & kDefaultPipe) && default_pipe_.WaitClient(0);
  const bool named_pipe_reached = (s.serve & kNamedPipe) && named_pipe_->WaitClient(0);
  // The TCP server that should be reached gets up to 2 seconds to see its client. The others are
  // asked without waiting, so a passing scenario is not slowed down.
  const bool r4_reached = (s.serve & kListenR4) && r4_.WaitClient(s.reached == Reached::R4 ? 2000 : 0);
  const bool r6_reached = (s.serve & kListenR6) && r6_.WaitClient(s.reached == Reached::R6 ? 2000 : 0);
  const bool o4_reached = (s.serve & kListenO4) && o4_.WaitClient(s.reached == Reached::O4 ? 2000 : 0);
  // Checked for every server, so a stray client at a second one fails the test even when the right
  // one was reached.
  EXPECT_EQ(default_pipe_reached, s.reached == Reached::DefaultPipe);
  EXPECT_EQ(named_pipe_reached, s.reached == Reached::NamedPipe);
  EXPECT_EQ(r4_reached, s.reached == Reached::R4);
  EXPECT_EQ(r6_reached, s.reached == Reached::R6);
  EXPECT_EQ(o4_reached, s.reached == Reached::O4);

  // A failed Open has to clear the pointer and leave nothing behind; there is no connection to
  // examine, so the test ends here.
  if (s.reached == Reached::Nothing) {
    EXPECT_EQ(status, OpenStatus::Failed);
    EXPECT_EQ(connection, nullptr);
    ExpectNothingLeft();
    return;
  }
  ASSERT_EQ(status, OpenStatus::Connected);
  ASSERT_NE(connection, nullptr);
  // The failed attempts before the successful one must not have left connection objects alive.
  EXPECT_EQ(halyard::LiveConnectionCount(), 1);
  switch (s.reached) {
    case Reached::DefaultPipe:
    case Reached::NamedPipe: {
      EXPECT_EQ(connection->kind(), halyard::ChannelKind::PipeChannel);
      LoopbackServer& server = s.reached == Reached::DefaultPipe ? default_pipe_ : *named_pipe_;
      ExpectReadPendingAndNothingSent(connection, server);
      break;
    }
    default: {
      EXPECT_EQ(connection->kind(), halyard::ChannelKind::SocketChannel);
      EXPECT_TRUE(halyard::SocketLibraryStarted());
      // Only the three TCP ends get this far, since Nothing has returned and the pipes have their
      // own case; what is neither R4 nor R6 is therefore O4.
      LoopbackServer& server = s.reached == Reached::R4 ? r4_ : s.reached == Reached::R6 ? r6_ : o4_;
      // The accepted connection is this one.
      EXPECT_EQ(server.AcceptedPeer(), LocalAddressOf(reinterpret_cast<SOCKET>(connection->handle())));
      ExpectReadPendingAndNothingSent(connection, server);
      break;
    }
  }
  CloseAndExpectNothingLeft(connection);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, OpenFallbackTest, ::testing::ValuesIn(kScenarios), ScenarioName);

// A numbered section in no file: no connection object and no attempt, even
// with the simulator's default pipe waiting.
TEST_F(OpenEnvironment, MissingNumberedSectionMakesNoAttempt) {
  // The header [Halyard.7] is there but has no keys under it, and the result must still be
  // SectionMissing. The filled [Halyard] section must not be used in its place.
  WriteConfig("[Halyard]\nProtocol=Pipe\n[Halyard.7]\n");
  LoopbackServer default_pipe(LoopbackKind::Pipe, PipeAt(kDefaultPipePath));
  ASSERT_TRUE(default_pipe.Listen());

  Connection* connection = reinterpret_cast<Connection*>(&connection);
  EXPECT_EQ(OpenConnection(&connection, 7), OpenStatus::SectionMissing);
  EXPECT_EQ(connection, nullptr);
  EXPECT_TRUE(attempts.empty());
  // The pipe is listening, so a client here would mean that the Open fell back to it despite the
  // missing section.
  EXPECT_FALSE(default_pipe.WaitClient(0));
  ExpectNothingLeft();
}

}  // namespace
}  // namespace opening_test
