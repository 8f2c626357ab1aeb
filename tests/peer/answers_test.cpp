// The peer answers like the simulator where a client waits: the "sim"
// subscription in each state, the open reply, and scripted replies.
#include "peer_test_base.h"

namespace peer_test {
namespace {

// Six little-endian words: size 0x18 = 24, then 11, record id 4, zero, event id 7 and data 1. The
// 7 is the id the test subscribes with; the data word tells running (1) from stopped (0).
const char kEvent1[] = "180000000b000000040000000000000007000000 01000000";
const char kEvent0[] = "180000000b000000040000000000000007000000 00000000";
// Three words, so 12 bytes: size 12, then 11 and record id 3.
const char kQuit[] = "0c0000000b00000003000000";

struct SimCase {
  const char* label;
  std::vector<std::string> flags;
  const char* name;      // system event name subscribed to
  // An empty string means the client must receive nothing at all.
  std::string expected;  // hex of everything the client receives
};

// Test names show the label, not the bytes of the case.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.label; }

class SimAnswerTest : public PeerTest, public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimAnswerTest, ClientReceivesExactlyTheConfiguredRecords) {
  const SimCase& c = GetParam();
  StartPeer(c.flags);
  // Both transports talk to the same peer process one after the other, so the second pass also
  // shows that a new client gets the full answer again.
  for (const char* transport : {"pipe", "tcp4"}) {
    SCOPED_TRACE(transport);
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 2, 7, c.name)));
    const Bytes expected = FromHex(c.expected);
    Bytes got;
    // With nothing expected there is nothing to wait for, and the silence check below does the
    // whole job.
    if (!expected.empty()) {
      ASSERT_EQ(client->ReadExact(expected.size(), 10000, &got), ReadResult::Data);
      EXPECT_EQ(Hex(got), Hex(expected));
    }
    // Nothing more follows.
    uint8_t extra[64];
    size_t n = 0;
    // Makes the match exact: an extra record within 400 ms would give Data, and a connection
    // closed by the peer would not give Timeout either.
    EXPECT_EQ(client->ReadSome(extra, sizeof extra, 400, &n), ReadResult::Timeout) << n;
  }
}

// The cases cover the subscribed name in different letter case, flags written both as "--flag
// value" and "--flag=value", and the quit record on either side of the event. For quit_before the
// client reads 12 + 24 = 36 bytes, quit first. With state "none" the event is dropped but the quit
// record still comes. A name that merely starts with "sim" gets no answer.
INSTANTIATE_TEST_SUITE_P(
    States, SimAnswerTest,
    ::testing::Values(
        SimCase{"running", {}, "sim", kEvent1}, SimCase{"running_by_flag", {"--sim-state", "running"}, "SIM", kEvent1},
        SimCase{"stopped", {"--sim-state", "stopped"}, "Sim", kEvent0},
        SimCase{"none", {"--sim-state", "none"}, "sim", ""},
        SimCase{"quit_after", {"--quit-record", "after"}, "sim", std::string(kEvent1) + kQuit},
        SimCase{"quit_before", {"--sim-state=stopped", "--quit-record=before"}, "sim", std::string(kQuit) + kEvent0},
        SimCase{"quit_only", {"--sim-state", "none", "--quit-record", "after"}, "sim", kQuit},
        SimCase{"other_event_name", {}, "simrate", ""}, SimCase{"empty_name", {}, "", ""}),
    [](const ::testing::TestParamInfo<SimCase>& p) { return std::string(p.param.label); });

class AnswersTest : public PeerTest {};

TEST_F(AnswersTest, SimAnswerIsLoggedAsSent) {
  StartPeer({"--quit-record", "after"});
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  // Sent without an Open message first, so the answer must not depend on one.
  ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 3, "sim")));
  // The log comes from another process, so wait for both entries before counting them.
  ASSERT_TRUE(peer_.WaitForEvents("sent", 2, 10000));
  const std::vector<Fields> sent = peer_.Events("sent");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Field(sent[0], "reason"), "sim_event");
  EXPECT_EQ(Field(sent[0], "record_id"), "4");
  // The same record as kEvent1 except for the fifth word, which repeats the event id 3 given in
  // this subscription.
  EXPECT_EQ(Field(sent[0], "hex"), "180000000b00000004000000000000000300000001000000");
  EXPECT_EQ(Field(sent[1], "reason"), "quit");
  EXPECT_EQ(Field(sent[1], "hex"), kQuit);
}

TEST_F(AnswersTest, OpenReplyFollowsEveryOpen) {
  StartPeer({"--reply-open"});
  std::unique_ptr<RawClient> client = Connect("tcp6");
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  Bytes got;
  // The reply is a single 300-byte record, and its first word must state that same size.
  ASSERT_EQ(client->ReadExact(300, 10000, &got), ReadResult::Data);
  EXPECT_EQ(WordAt(got, 0), 300u);
  EXPECT_EQ(WordAt(got, 4), 11u);
  EXPECT_EQ(WordAt(got, 8), 2u);
  // Reads the name at offset 12 as a C string, so it needs a zero byte after it inside the record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data() + 12)), "Halyard Peer");
  EXPECT_EQ(WordAt(got, 268), 1u);   // the simulator's version
  EXPECT_EQ(WordAt(got, 284), 11u);  // the interface version
  // No reply to messages other than Open.
  ASSERT_TRUE(client->Send(TransmitMessage(2, 0, 1, 0x1830, 1, 0x10)));
  uint8_t extra[16];
  size_t n = 0;
  EXPECT_EQ(client->ReadSome(extra, sizeof extra, 300, &n), ReadResult::Timeout);
}

TEST_F(AnswersTest, ScriptRulesSendBytesAndClose) {
  const std::string script = WriteTempFile("script",
                                           "# greeting on connect\n"
                                           "on connect send 0c000000 0b000000 05000000\n"
                                           "\n"
                                           "  on Text send 14000000 0b000000 06000000 {send_id} {event_id}\n"
                                           "on 0xF0000005 send 0C0000000B00000007000000\n"
                                           "on FlightLoad close\n");
  StartPeer({"--script", script});
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  Bytes got;
  ASSERT_EQ(client->ReadExact(12, 10000, &got), ReadResult::Data);
  EXPECT_EQ(Hex(got), "0c0000000b00000005000000");

  ASSERT_TRUE(client->Send(TextMessage(0x0A0B0C0D, 1, 1.0f, 0x2A, BytesOf("x"))));
  ASSERT_EQ(client->ReadExact(20, 10000, &got), ReadResult::Data);
  // Placeholders are filled from the triggering message as little-endian words: send id 0x0A0B0C0D
  // becomes 0d0c0b0a and event id 0x2A becomes 2a000000. Five words make 20 bytes, the 0x14 in the
  // size word.
  EXPECT_EQ(Hex(got), "140000000b000000060000000d0c0b0a2a000000");

  // This message matches the rule given by number, 0xF0000005, where the other rules use type
  // names.
  ASSERT_TRUE(client->Send(TransmitMessage(3, 0, 1, 2, 1, 0x10)));
  ASSERT_EQ(client->ReadExact(12, 10000, &got), ReadResult::Data);
  EXPECT_EQ(Hex(got), "0c0000000b00000007000000");

  ASSERT_TRUE(client->Send(FileNameMessage(kFlightLoad, 4, "a.flt")));
  EXPECT_EQ(client->WaitClosed(10000), ReadResult::Closed);
  Fields end;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "event") == "session_end"; }, 10000, &end));
  EXPECT_EQ(Field(end, "reason"), "script_close");
  // Text, transmit and flight load. The connect rule fires without a message and is not counted.
  EXPECT_EQ(Field(end, "messages"), "3");
  const std::vector<Fields> sent = peer_.Events("sent");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Field(sent[0], "script_line"), "2");
  EXPECT_EQ(Field(sent[1], "script_line"), "4");
  EXPECT_EQ(Field(sent[2], "script_line"), "5");
  DeleteFileA(script.c_str());
}

}  // namespace
}  // namespace peer_test
