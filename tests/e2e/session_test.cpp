// brindlewave-direct --session against the stand-in simulator over the
// default pipe, IPv6 and IPv4: every row of the command table over one
// connection with every message compared byte for byte, quoted paths, refused
// lines, SimRunning asked twice over one subscription, the simulator
// restarted in the middle (the next command connects again and is carried
// out), and the end of input closing the session; and a session with nobody
// to talk to, which answers every command and goes on.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "command_runs.h"
#include "tests/support/loopback_server.h"
#include "tests/support/session_process.h"

namespace e2e_test {
namespace {

using namespace test_support;

// The wait for one answer, not for a whole script: ExpectAnswers starts it afresh for each line it
// expects.
constexpr DWORD kAnswerBoundMs = 15000;

// One command of the table and what it must put on the wire. The word and digits (and shown, if
// any) make the input line; event_id is mapped to sim_event and then transmitted with value. Radio
// digits are read as hex digits, so 11830 goes out as 0x11830, while a course is a plain number:
// 270 stays 270 and -5 becomes 0xFFFFFFFB, its 32-bit two's complement.
struct Row {
  const char* word;
  uint32_t event_id;
  const char* sim_event;
  const char* digits;
  const char* shown;  // argument 3 of a radio row; empty for a course row
  uint32_t value;
  const char* text;
};

// The order here is the order of the input lines, not of the ids: the VOR rows come last but hold
// ids 5 and 6. Together the rows use ids 1 to 10, which is why names given to Event are expected
// from 11 on.
const Row kRows[] = {
    {"com1", 1, "COM_RADIO_SET", "11830", "118.30", 0x11830, "Tuning COM 1 to 118.30..."},
    {"com2", 2, "COM_STBY_RADIO_SET", "12345", "123.45", 0x12345, "Tuning COM 1 standby to 123.45..."},
    {"com3", 3, "COM2_RADIO_SET", "13000", "130.00", 0x13000, "Tuning COM 2 to 130.00..."},
    {"com4", 4, "COM2_STBY_RADIO_SET", "13100", "131.00", 0x13100, "Tuning COM 2 standby to 131.00..."},
    {"nav1", 7, "NAV1_RADIO_SET", "10850", "108.50", 0x10850, "Tuning NAV 1 to 108.50..."},
    {"nav2", 8, "NAV1_STBY_SET", "10900", "109.00", 0x10900, "Tuning NAV 1 standby to 109.00..."},
    {"nav3", 9, "NAV2_RADIO_SET", "11000", "110.00", 0x11000, "Tuning NAV 2 to 110.00..."},
    {"nav4", 10, "NAV2_STBY_SET", "11100", "111.00", 0x11100, "Tuning NAV 2 standby to 111.00..."},
    {"vor1", 5, "VOR1_SET", "270", "", 270, "Course on VOR 1 will be set to 270"},
    {"vor2", 6, "VOR2_SET", "-5", "", 0xFFFFFFFBu, "Course on VOR 2 will be set to -5"},
};

// The closing zero byte is part of the message, so "Hello" is sent as six bytes; without it the
// byte comparison would fail.
Bytes Shown(uint32_t send_id, const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return TextMessage(send_id, 0x101, 5.0f, 0, bytes);
}

std::string Answer(size_t line, const std::string& command, const std::string& rest) {
  return "{\"line\":" + std::to_string(line) + ",\"command\":\"" + command + "\"," + rest + "}";
}

// The session's input, its answers and the messages the simulator must see.
struct Script {
  std::string input;
  std::vector<std::string> answers;
  std::vector<Bytes> messages;
  // Number of the last line added. Blank lines and refused lines count too, because the answers
  // carry this number.
  size_t line = 0;
  // The id the next expected message will carry. It starts at 1 and is raised once per message, so
  // the messages must be pushed in the order they are sent.
  uint32_t send_id = 1;

  // Adds one input line and, unless both command and rest are empty, the answer it must get. The
  // messages are not derived here: the caller pushes them, or pushes none for a line that must
  // send nothing.
  void Add(const std::string& text, const std::string& command, const std::string& rest) {
    input += text + "\r\n";
    ++line;
    if (!command.empty() || !rest.empty()) answers.push_back(Answer(line, command, rest));
  }
};

// Builds the script for the first peer: 19 input lines, 18 answers (the blank line gets none) and
// 39 messages, with send ids 1 to 39.
Script FirstConnection() {
  Script s;
  // The open comes before the first command's own messages and takes id 1, so com1 is mapped with
  // id 2, transmitted with 3 and shown with 4.
  s.messages.push_back(OpenMessage(s.send_id++, "Brindlewave"));
  const std::string sent = "\"sent\":true,\"code\":0";
  for (const Row& row : kRows) {
    std::string line = std::string(row.word) + " " + row.digits;
    // A course row stays at two words, such as "vor1 270".
    if (row.shown[0] != '\0') line += std::string(" ") + row.shown;
    s.Add(line, row.word, sent);
    s.messages.push_back(EventNameMessage(kMapClientEventToSimEvent, s.send_id++, row.event_id, row.sim_event));
    s.messages.push_back(TransmitMessage(s.send_id++, 0, row.event_id, row.value, 1, 0x10));
    s.messages.push_back(Shown(s.send_id++, row.text));
  }
  const std::string flight = "C:\\My Flights\\Over the bay.FLT";
  s.Add("LoadFlight \"" + flight + "\"", "LoadFlight", sent);
  s.messages.push_back(FileNameMessage(kFlightLoad, s.send_id++, flight));
  s.messages.push_back(Shown(s.send_id++, "Loading flight " + flight + " ..."));
  // Leading blanks and a tab only separate words. Inside the quotes, the backslash and quote
  // together stand for one literal quote; the next quote closes the quoted part, and x.pln still
  // belongs to the same word because no blank comes between. The path is therefore C:\Plans"x.pln.
  s.Add("  LoadFlightPlan\t\"C:\\Plans\\\"\"x.pln\"", "LoadFlightPlan", sent);
  s.messages.push_back(FileNameMessage(kFlightPlanLoad, s.send_id++, "C:\\Plans\"x.pln"));
  s.messages.push_back(Shown(s.send_id++, "Flightplan C:\\Plans\"x.pln loaded"));
  s.Add("", "", "");  // blank: skipped, but counted
  s.Add("Message \"Hello from a session\"", "Message", sent);
  s.messages.push_back(Shown(s.send_id++, "Hello from a session"));
  // Refused: nothing goes out.
  s.Add("com1 11830 118.30 extra", "com1",
        "\"sent\":false,\"code\":0,\"error\":\"line refused: more than three words\"");
  s.Add("Message " + std::string(5000, 'x'), "Message",
        "\"sent\":false,\"code\":0,\"error\":\"line refused: longer than 4096 bytes\"");
  // Mapped already: only transmitted.
  s.Add("com1 12150 121.50", "com1", sent);
  s.messages.push_back(TransmitMessage(s.send_id++, 0, 1, 0x12150, 1, 0x10));
  s.messages.push_back(Shown(s.send_id++, "Tuning COM 1 to 121.50..."));
  // One subscription, two answers.
  s.Add("SimRunning", "SimRunning", "\"sent\":true,\"code\":2,\"sim\":\"running\"");
  // Pushed for the first SimRunning only. A second subscription would be one message too many and
  // fail the exact comparison.
  s.messages.push_back(EventNameMessage(kSubscribeToSystemEvent, s.send_id++, 0, "sim"));
  s.Add("SimRunning", "SimRunning", "\"sent\":true,\"code\":2,\"sim\":\"running\"");
  return s;
}

// Holds the peer, the working folder and the session process. A test calls StartPeer before it
// writes commands, since the session connects when a command needs it.
class SessionOverTransport : public E2eTest, public ::testing::WithParamInterface<Transport> {
 protected:
  // Starts a simulator and leads the session's next Open to it: the default
  // pipe, or a free port written to Halyard.cfg (read afresh at every Open).
  ::testing::AssertionResult StartPeer() {
    // The previous peer object is gone before Start runs below, so the ports read later belong to
    // the new peer.
    peer_.reset(new PeerProcess());
    std::vector<std::string> args = {"--sim-state", "running", "--timeout-ms", "60000"};
    if (GetParam() == Transport::DefaultPipe) {
      args.push_back("--no-tcp");
    } else {
      const bool v6 = GetParam() == Transport::IPv6;
      // Leaves the peer just the one transport under test, so a session that took another way
      // would not reach it.
      args.insert(args.end(), {"--no-pipe", v6 ? "--no-tcp4" : "--no-tcp6"});
    }
    if (!peer_->Start(args)) return ::testing::AssertionFailure() << "halyard-peer did not start: " << peer_->RawLog();
    if (GetParam() == Transport::DefaultPipe) return ::testing::AssertionSuccess();
    const bool v6 = GetParam() == Transport::IPv6;
    char config[160];
    // The port comes from the running peer, so this can only be written after Start. The longest
    // text is under 60 characters, well within the buffer.
    snprintf(config, sizeof config, "[Halyard]\r\nProtocol=%s\r\nAddress=%s\r\nPort=%u\r\n", v6 ? "IPv6" : "IPv4",
             v6 ? "::1" : "127.0.0.1", static_cast<unsigned>(v6 ? peer_->tcp6_port() : peer_->tcp4_port()));
    if (!folder_.WriteConfig(config)) return ::testing::AssertionFailure() << "cannot write " << folder_.ConfigPath();
    return ::testing::AssertionSuccess();
  }

  // The messages the peer has logged, per session, hex.
  std::vector<std::string> MessagesOf(const std::string& session) const {
    // Keeps the peer's log order and leaves out other connections, so a stray second connection
    // does not mix into the list.
    std::vector<std::string> hex;
    for (const Fields& line : peer_->Events("message")) {
      if (Field(line, "session") == session) hex.push_back(Field(line, "hex"));
    }
    return hex;
  }

  // A missing answer ends only this helper, because ASSERT_TRUE returns from the function it
  // stands in; the calling test carries on. A wrong answer is reported and the next one is still
  // read.
  void ExpectAnswers(const std::vector<std::string>& expected) {
    for (const std::string& want : expected) {
      std::string got;
      ASSERT_TRUE(session_.NextAnswer(kAnswerBoundMs, &got)) << "no answer; expected " << want;
      EXPECT_EQ(got, want);
    }
  }

  // Brings the expected bytes into the form the peer logs, so both lists can be compared as text.
  static std::vector<std::string> HexOf(const std::vector<Bytes>& messages) {
    std::vector<std::string> hex;
    for (const Bytes& m : messages) hex.push_back(Hex(m));
    return hex;
  }

  // A pointer, so that a test can destroy the simulator and start another while the session lives
  // on.
  std::unique_ptr<PeerProcess> peer_;
  ScratchFolder folder_{"bw-e2e-session"};
  SessionProcess session_;
};

TEST_P(SessionOverTransport, EveryRowOverOneConnectionThenTheSimulatorRestarts) {
  ASSERT_TRUE(folder_.created());
  ASSERT_TRUE(StartPeer());
  ASSERT_TRUE(session_.Start(ProgramBesideTest("brindlewave-direct.exe"), folder_.path()));

  const Script first = FirstConnection();
  // The whole script goes in at once, so the session itself has to split the lines and keep the
  // answers in order.
  ASSERT_TRUE(session_.Write(first.input));
  ExpectAnswers(first.answers);
  // The answers may be read before the peer has logged the last message, so wait for the full
  // count before comparing.
  ASSERT_TRUE(peer_->WaitForEvents("message", first.messages.size(), 10000)) << peer_->RawLog();
  // All the commands shared one connection; a reconnect in between would show as a second start.
  EXPECT_EQ(peer_->Events("session_start").size(), 1u);
  EXPECT_EQ(MessagesOf("1"), HexOf(first.messages));

  // The simulator goes away and comes back.
  peer_.reset();
  ASSERT_TRUE(StartPeer());
  Script second;
  second.line = first.line;
  second.Add("com1 11830 118.30", "com1", "\"sent\":true,\"code\":0");
  second.Add("SimRunning", "SimRunning", "\"sent\":true,\"code\":2,\"sim\":\"running\"");
  ASSERT_TRUE(session_.Write(second.input));
  ExpectAnswers(second.answers);
  // Nothing carries over from the old connection: send ids start at 1 again, and com1's event is
  // mapped and "sim" subscribed to once more, although both were done before the restart.
  const std::vector<Bytes> again = {OpenMessage(1, "Brindlewave"),
                                    EventNameMessage(kMapClientEventToSimEvent, 2, 1, "COM_RADIO_SET"),
                                    TransmitMessage(3, 0, 1, 0x11830, 1, 0x10), Shown(4, "Tuning COM 1 to 118.30..."),
                                    EventNameMessage(kSubscribeToSystemEvent, 5, 0, "sim")};
  ASSERT_TRUE(peer_->WaitForEvents("message", again.size(), 10000)) << peer_->RawLog();
  EXPECT_EQ(MessagesOf("1"), HexOf(again));

  // The end of input closes the connection and ends the process with 0.
  session_.CloseInput();
  // Any value but 0 will do, so that an exit code never filled in cannot pass for success.
  DWORD exit_code = 99;
  ASSERT_TRUE(session_.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
  // The peer may log the end a little after the process has gone, hence a wait and not a plain
  // look.
  EXPECT_TRUE(peer_->WaitForEvents("session_end", 1, 10000)) << peer_->RawLog();
  std::string extra;
  EXPECT_FALSE(session_.NextAnswer(1000, &extra)) << extra;
  EXPECT_EQ(session_.Rest(), "");
}

// Names given to Event get ids from 11 on, in order of first use, and a name used again on the
// same connection keeps its id without a new map message.
TEST_P(SessionOverTransport, EventNamesAreMappedOncePerConnection) {
  ASSERT_TRUE(folder_.created());
  ASSERT_TRUE(StartPeer());
  ASSERT_TRUE(session_.Start(ProgramBesideTest("brindlewave-direct.exe"), folder_.path()));
  Script s;
  s.messages.push_back(OpenMessage(s.send_id++, "Brindlewave"));
  const std::string fired = "\"sent\":true,\"code\":0";
  // The value is sent as given, and Event shows no text, so a new name costs two messages and a
  // known one only the transmit.
  s.Add("Event COM_RADIO_SET 0x11830", "Event", fired);
  s.messages.push_back(EventNameMessage(kMapClientEventToSimEvent, s.send_id++, 11, "COM_RADIO_SET"));
  s.messages.push_back(TransmitMessage(s.send_id++, 0, 11, 0x11830, 1, 0x10));
  s.Add("Event VOR1_SET -5", "Event", fired);
  s.messages.push_back(EventNameMessage(kMapClientEventToSimEvent, s.send_id++, 12, "VOR1_SET"));
  s.messages.push_back(TransmitMessage(s.send_id++, 0, 12, 0xFFFFFFFBu, 1, 0x10));
  s.Add("Event COM_RADIO_SET 0x12150", "Event", fired);  // mapped already
  s.messages.push_back(TransmitMessage(s.send_id++, 0, 11, 0x12150, 1, 0x10));
  // The quotes make the name a single word, so it is refused for its blank and not for the number
  // of words. It takes neither a send id nor an event id: the map for com1 below follows with send
  // id 7.
  s.Add("Event \"COM RADIO SET\" 1", "Event",
        "\"sent\":false,\"code\":2,\"error\":\"line refused: event name must be 1 to 255 bytes of printable ASCII "
        "without blanks\"");
  s.Add("com1 11830 118.30", "com1", fired);  // the row keeps its own id
  // The same simulator event is now mapped twice, to 11 for Event and to 1 for the com1 row, so
  // the row must still send its own map.
  s.messages.push_back(EventNameMessage(kMapClientEventToSimEvent, s.send_id++, 1, "COM_RADIO_SET"));
  s.messages.push_back(TransmitMessage(s.send_id++, 0, 1, 0x11830, 1, 0x10));
  s.messages.push_back(Shown(s.send_id++, "Tuning COM 1 to 118.30..."));
  ASSERT_TRUE(session_.Write(s.input));
  ExpectAnswers(s.answers);
  ASSERT_TRUE(peer_->WaitForEvents("message", s.messages.size(), 10000)) << peer_->RawLog();
  EXPECT_EQ(MessagesOf("1"), HexOf(s.messages));
  session_.CloseInput();
  DWORD exit_code = 99;
  ASSERT_TRUE(session_.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionOverTransport,
                         ::testing::Values(Transport::DefaultPipe, Transport::IPv6, Transport::IPv4),
                         [](const ::testing::TestParamInfo<Transport>& param_info) {
                           // GoogleTest takes letters, digits and underscores in these names, so
                           // TransportName must return nothing else.
                           return std::string(TransportName(param_info.param));
                         });

// The console program, and its windowless twin (GUI subsystem) reading and
// writing through the handles its caller passed.
class SessionWithNobodyToTalkTo : public E2eTest, public ::testing::WithParamInterface<const char*> {};

// A failed connection must not end the session or change its exit code: each command gets its own
// error answer and the process still ends with 0.
TEST_P(SessionWithNobodyToTalkTo, AnswersEveryCommandAndGoesOn) {
  // A loopback address where nobody listens: one Open attempt per command.
  ScratchFolder folder("bw-e2e-session-none");
  ASSERT_TRUE(folder.created());
  ASSERT_TRUE(ConfigureNobodyToTalkTo(folder));
  SessionProcess session;
  ASSERT_TRUE(session.Start(ProgramBesideTest(GetParam()), folder.path()));
  // These lines end in a bare line feed, while Script ends its lines with a carriage return and
  // line feed; both must be accepted. The input is closed before any answer is read, so lines
  // already written must still be answered.
  ASSERT_TRUE(session.Write("com1 11830 118.30\nSimRunning\nMessage hello\n"));
  session.CloseInput();
  const char* const words[] = {"com1", "SimRunning", "Message"};
  for (size_t i = 0; i < 3; ++i) {
    std::string got;
    ASSERT_TRUE(session.NextAnswer(kAnswerBoundMs, &got)) << "no answer for " << words[i];
    // Lines are numbered from 1, the array from 0. SimRunning gets the same answer as the others
    // here, with code 0 and no "sim" field.
    EXPECT_EQ(got, Answer(i + 1, words[i], "\"sent\":false,\"code\":0,\"error\":\"no connection\""));
  }
  DWORD exit_code = 99;
  ASSERT_TRUE(session.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

// A commands file whose last line has no line feed: that line is a command
// too, carried out when the input ends.
TEST_F(E2eTest, LastLineWithoutLineFeedIsAnsweredAtTheEndOfInput) {
  ScratchFolder folder("bw-e2e-session-last");
  ASSERT_TRUE(folder.created());
  ASSERT_TRUE(ConfigureNobodyToTalkTo(folder));
  SessionProcess session;
  ASSERT_TRUE(session.Start(ProgramBesideTest("brindlewave-direct.exe"), folder.path()));
  ASSERT_TRUE(session.Write("Message first\r\nMessage last"));
  session.CloseInput();
  for (size_t i = 1; i <= 2; ++i) {
    std::string got;
    ASSERT_TRUE(session.NextAnswer(kAnswerBoundMs, &got)) << "no answer for line " << i;
    EXPECT_EQ(got, Answer(i, "Message", "\"sent\":false,\"code\":0,\"error\":\"no connection\""));
  }
  DWORD exit_code = 99;
  ASSERT_TRUE(session.WaitExit(10000, &exit_code));
  EXPECT_EQ(exit_code, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, SessionWithNobodyToTalkTo,
                         ::testing::Values("brindlewave-direct.exe", "brindlewave-directw.exe"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           // The program names hold a hyphen and a dot, which GoogleTest does not
                           // allow in test names, so each is given a plain word. Only the twin's
                           // name contains "directw".
                           return std::string(param_info.param).find("directw") != std::string::npos
                                      ? std::string("Windowless")
                                      : std::string("Console");
                         });

}  // namespace
}  // namespace e2e_test
