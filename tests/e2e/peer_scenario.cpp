/*
 * Runs a list of commands against one halyard-peer process over a single transport, then compares
 * the messages the peer logged with the expected ones. Start brings up the peer and writes the
 * configuration that leads to it, Launch starts a process for each command without waiting, and
 * RunTogether waits for the processes of several scenarios at once before it checks each scenario.
 * Start has to come before Launch, because the runs use the folder it configures.
 */
#include "peer_scenario.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

namespace e2e_test {

namespace {

constexpr DWORD kRunBoundMs = 20000;

using Stream = std::vector<std::string>;  // hex of each message, in order

// "Open#1(296) Text#2(33)" for a failure message.
std::string Describe(const Stream& stream) {
  std::ostringstream out;
  for (const std::string& hex : stream) {
    // Both words printed below lie in the first 16 bytes, so a 12-byte message is shown as
    // "short(12)" instead of being read past its end.
    const Bytes bytes = test_support::FromHex(hex);
    if (bytes.size() < 16) {
      out << "short(" << bytes.size() << ") ";
      continue;
    }
    // std::hex stays set on the stream, so std::dec must follow the first word or the later
    // numbers and sizes would come out in hex.
    out << std::hex << "0x" << test_support::WordAt(bytes, 8) << std::dec << "#" << test_support::WordAt(bytes, 12)
        << "(" << bytes.size() << ") ";
  }
  return out.str();
}

}  // namespace

// Check compares these names with the transport field of the peer's log, so they must match its
// spelling.
const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::DefaultPipe:
      return "pipe";
    case Transport::IPv6:
      return "tcp6";
    case Transport::IPv4:
      return "tcp4";
  }
  return "?";
}

PeerScenario::PeerScenario(Transport transport, CaseList cases, const char* program)
    : transport_(transport),
      sim_state_(std::move(cases.sim_state)),
      commands_(std::move(cases.runs)),
      program_(program) {}

::testing::AssertionResult PeerScenario::Start() {
  if (!folder_.created()) return ::testing::AssertionFailure() << "no working folder " << folder_.path();
  // A run refused before it opens anything makes no session.
  size_t sessions = 0;
  // Three commands of which one expects no messages give 2. A higher count would leave the peer
  // waiting for a session that never comes, and Check expects it to exit by itself.
  for (const CommandRun& command : commands_) sessions += command.messages.empty() ? 0 : 1;
  std::vector<std::string> args = {"--sim-state",  sim_state_, "--max-sessions", std::to_string(sessions),
                                   "--timeout-ms", "60000"};
  // Where the peer listens is where the runs must go: nowhere else, so a run
  // that went astray finds nobody.
  if (transport_ == Transport::DefaultPipe) {
    args.push_back("--no-tcp");
  } else {
    args.push_back("--no-pipe");
    args.push_back(transport_ == Transport::IPv6 ? "--no-tcp4" : "--no-tcp6");
  }
  if (!peer_.Start(args)) return ::testing::AssertionFailure() << "halyard-peer did not start: " << peer_.RawLog();
  // Written only after the peer has started, because its port is read from the running peer. An
  // empty text means the default pipe.
  char config[160] = "";
  if (transport_ == Transport::IPv6) {
    snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv6\r\nAddress=::1\r\nPort=%u\r\n",
             static_cast<unsigned>(peer_.tcp6_port()));
  } else if (transport_ == Transport::IPv4) {
    snprintf(config, sizeof config, "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.1\r\nPort=%u\r\n",
             static_cast<unsigned>(peer_.tcp4_port()));
  }
  // The default pipe needs no file: the defaults lead there.
  if (config[0] != '\0' && !folder_.WriteConfig(config)) {
    return ::testing::AssertionFailure() << "cannot write Halyard.cfg in " << folder_.path();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PeerScenario::Launch() {
  for (const CommandRun& command : commands_) {
    // runs_[i] belongs to commands_[i]; Check relies on the two lists having the same order.
    runs_.emplace_back(new DirectRun());
    if (!runs_.back()->Start(command.args, folder_.path(), program_)) {
      return ::testing::AssertionFailure() << "cannot start " << command.label << ": " << GetLastError();
    }
  }
  return ::testing::AssertionSuccess();
}

void PeerScenario::AddRunsTo(std::vector<DirectRun*>* all) {
  // The pointers are borrowed, so the scenario must outlive their use.
  for (const auto& run : runs_) all->push_back(run.get());
}

void PeerScenario::Check() {
  SCOPED_TRACE(std::string("over ") + TransportName(transport_) + ", sim state " + sim_state_);
  for (size_t i = 0; i < commands_.size() && i < runs_.size(); ++i) {
    const CommandRun& command = commands_[i];
    const DirectRun& run = *runs_[i];
    SCOPED_TRACE(command.label + ": " + run.command_line());
    if (!run.finished()) {
      ADD_FAILURE() << "still running after " << kRunBoundMs << " ms";
      continue;
    }
    EXPECT_EQ(run.exit_code(), command.exit_code);
    EXPECT_GE(run.elapsed_ms(), command.at_least_ms);
    // An at_most_ms of 0 means no upper bound.
    if (command.at_most_ms > 0) {
      EXPECT_LE(run.elapsed_ms(), command.at_most_ms);
    }
  }

  // Every run has ended, so every session has: the peer stops by itself.
  DWORD peer_exit = 0;
  // Waiting for the exit first means the log is read when the peer can add nothing more.
  EXPECT_TRUE(peer_.WaitExit(10000, &peer_exit)) << "the peer did not see all sessions end";

  std::map<std::string, Stream> sessions;
  for (const test_support::Fields& line : peer_.Lines()) {
    const std::string event = test_support::Field(line, "event");
    EXPECT_NE(event, "malformed") << test_support::Field(line, "hex");
    if (event != "message") continue;
    EXPECT_EQ(test_support::Field(line, "transport"), TransportName(transport_));
    sessions[test_support::Field(line, "session")].push_back(test_support::Field(line, "hex"));
  }
  // Which connection belongs to which run is not known; each run's stream
  // of messages must be one session's, exactly.
  std::vector<Stream> seen;
  for (const auto& session : sessions) seen.push_back(session.second);
  std::vector<Stream> expected;
  for (const CommandRun& command : commands_) {
    if (command.messages.empty()) continue;
    Stream stream;
    for (const Bytes& message : command.messages) stream.push_back(test_support::Hex(message));
    expected.push_back(stream);
  }
  // Sorting removes the order of sessions but keeps the order of messages within each. Sessions B,
  // A match expected A, B, while a stream with two messages swapped does not, and two identical
  // runs still need two sessions.
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  if (seen != expected) {
    std::ostringstream text;
    text << "the peer recorded:\n";
    for (const Stream& s : seen) text << "  " << Describe(s) << "\n";
    text << "expected:\n";
    for (const Stream& s : expected) text << "  " << Describe(s) << "\n";
    ADD_FAILURE() << text.str() << peer_.RawLog();
  }
}

void RunTogether(std::vector<PeerScenario*> scenarios) {
  // A single wait covers the runs of all scenarios, so their delays overlap instead of adding up.
  std::vector<DirectRun*> all;
  for (PeerScenario* scenario : scenarios) scenario->AddRunsTo(&all);
  WaitAll(all, kRunBoundMs);
  for (PeerScenario* scenario : scenarios) scenario->Check();
}

}  // namespace e2e_test
