// Several clients at once and one after another, malformed streams, and the
// peer's own end after a number of sessions or a time.
#include <stdlib.h>

#include <map>

#include "peer_test_base.h"

namespace peer_test {
namespace {

class SessionsTest : public PeerTest {};

TEST_F(SessionsTest, ClientsAtOnceAreServedSeparately) {
  StartPeer();
  // The index ties everything together: client 2 is on tcp4, calls itself "client2" and subscribes
  // with event id 102. Two pipe entries put two clients on the same pipe name.
  const std::vector<std::string> transports = {"pipe", "pipe", "tcp4", "tcp6"};
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const std::string& t : transports) {
    clients.push_back(Connect(t));
    ASSERT_NE(clients.back(), nullptr);
  }
  // All four sessions are open before the first message goes out, so they really overlap.
  ASSERT_TRUE(peer_.WaitForEvents("session_start", transports.size(), 10000));
  // Interleaved: each client sends its Open, then each subscribes with its
  // own event id and must get its own answer.
  for (size_t i = 0; i < clients.size(); ++i) {
    ASSERT_TRUE(clients[i]->Send(OpenMessage(1, "client" + std::to_string(i))));
  }
  // Subscriptions go out in the reverse order of the Opens, 3 down to 0. The test i-- > 0 compares
  // before it decrements, so the body sees 3 first and the unsigned index is never used after
  // wrapping below 0.
  for (size_t i = clients.size(); i-- > 0;) {
    ASSERT_TRUE(clients[i]->Send(EventNameMessage(kSubscribeToSystemEvent, 2, static_cast<uint32_t>(100 + i), "sim")));
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    Bytes got;
    ASSERT_EQ(clients[i]->ReadExact(24, 10000, &got), ReadResult::Data) << i;
    // The answer holds the client's own event id at byte 16 and the data at byte 20, so an answer
    // sent to the wrong client shows up as a wrong id.
    EXPECT_EQ(WordAt(got, 16), 100 + i);
    EXPECT_EQ(WordAt(got, 20), 1u);
  }
  // Two messages from each of four clients make eight lines; the log is read only once they are
  // all there.
  ASSERT_TRUE(peer_.WaitForEvents("message", 2 * clients.size(), 10000));
  // Each session's lines carry its own client's messages, in order.
  std::map<std::string, int> per_transport;
  // Sessions need not be logged in the order of the clients, so the client is found from the name
  // in its Open: "client3" gives index 3, which must be tcp6 with event id 103.
  for (const Fields& start : peer_.Events("session_start")) {
    const std::vector<Fields> lines = MessagesOf(Field(start, "session"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Field(lines[0], "type"), "Open");
    EXPECT_EQ(Field(lines[1], "type"), "SubscribeToSystemEvent");
    EXPECT_EQ(Field(lines[0], "transport"), Field(start, "transport"));
    const std::string name = Field(lines[0], "client_name");
    // The prefix is checked first because the next line reads from the seventh character on, which
    // needs a name of at least six.
    ASSERT_EQ(name.substr(0, 6), "client");
    const size_t index = static_cast<size_t>(atoi(name.c_str() + 6));
    ASSERT_LT(index, transports.size());
    EXPECT_EQ(Field(start, "transport"), transports[index]);
    EXPECT_EQ(Field(lines[1], "event_id"), std::to_string(100 + index));
    ++per_transport[Field(start, "transport")];
  }
  EXPECT_EQ(per_transport["pipe"], 2);
  EXPECT_EQ(per_transport["tcp4"], 1);
  EXPECT_EQ(per_transport["tcp6"], 1);
}

TEST_F(SessionsTest, StopsAfterMaxSessionsOneAfterAnother) {
  StartPeer({"--max-sessions", "3"});
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<RawClient> client = Connect(i == 1 ? "tcp4" : "pipe");
    ASSERT_NE(client, nullptr) << i;
    ASSERT_TRUE(client->Send(OpenMessage(1, "one")));
    // Event counts run over the whole log, not per session, so pass i waits for i + 1 lines.
    // Waiting for the message before closing, and for the session's end before the next connect,
    // keeps the three sessions strictly one after another.
    ASSERT_TRUE(peer_.WaitForEvents("message", static_cast<size_t>(i + 1), 10000));
    client->Close();
    ASSERT_TRUE(peer_.WaitForEvents("session_end", static_cast<size_t>(i + 1), 10000));
  }
  DWORD code = 99;
  ASSERT_TRUE(peer_.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  const std::vector<Fields> stopped = peer_.Events("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(Field(stopped[0], "reason"), "max_sessions");
  for (const Fields& end : peer_.Events("session_end")) {
    EXPECT_EQ(Field(end, "reason"), "client_closed");
  }
}

TEST_F(SessionsTest, StopsAfterTimeoutAndEndsOpenSessions) {
  // Started directly and not through StartPeer, so that 1500 is the only time limit on the command
  // line.
  ASSERT_TRUE(peer_.Start({"--pipe-name", UniquePipeName("timeout"), "--timeout-ms", "1500"}));
  const DWORD start = GetTickCount();
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  std::unique_ptr<RawClient> tcp = Connect("tcp6");
  ASSERT_NE(tcp, nullptr);
  // Both connections are ended by the stop, not by the clients.
  EXPECT_EQ(client->WaitClosed(15000), ReadResult::Closed);
  EXPECT_EQ(tcp->WaitClosed(15000), ReadResult::Closed);
  DWORD code = 99;
  ASSERT_TRUE(peer_.WaitExit(15000, &code));
  // The unsigned difference stays right even if the tick count wraps round to 0 during the test.
  EXPECT_GE(GetTickCount() - start, 1000u);  // generous: the start itself took some of the 1500 ms
  EXPECT_EQ(code, 0u);
  const std::vector<Fields> stopped = peer_.Events("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(Field(stopped[0], "reason"), "timeout");
  const std::vector<Fields> ends = peer_.Events("session_end");
  ASSERT_EQ(ends.size(), 2u);
  for (const Fields& end : ends) {
    EXPECT_EQ(Field(end, "reason"), "stopped");
  }
}

// One bad message: the bytes to send and the size the peer should log for it, in decimal. The size
// is the first four bytes, lowest first, so a1860100 is 0x000186a1, or 100001.
struct MalformedCase {
  const char* label;
  const char* hex;
  const char* size_word;
};

// Test names show the label, not the bytes of the case.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class MalformedTest : public PeerTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTest, SessionClosesAndThePeerGoesOn) {
  const MalformedCase& c = GetParam();
  StartPeer({"--max-message-size", "100000"});
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  // A good message goes first, so that the session is known to work before the bad bytes come. It
  // is also the one message counted at the session's end; the malformed one is not counted.
  ASSERT_TRUE(client->Send(OpenMessage(1, "ok")));
  ASSERT_TRUE(client->Send(FromHex(c.hex)));
  EXPECT_EQ(client->WaitClosed(10000), ReadResult::Closed);
  Fields bad;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "event") == "malformed"; }, 10000, &bad));
  EXPECT_EQ(Field(bad, "size_word"), c.size_word);
  // The expected log text stops at the first 64 bytes, which is 128 hex digits. The cases below
  // have at most 16 bytes and are expected whole.
  EXPECT_EQ(Field(bad, "hex"), FromHex(c.hex).size() > 64 ? Hex(FromHex(c.hex)).substr(0, 128) : Hex(FromHex(c.hex)));
  Fields end;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "event") == "session_end"; }, 10000, &end));
  EXPECT_EQ(Field(end, "reason"), "malformed");
  EXPECT_EQ(Field(end, "messages"), "1");

  // The next client is served as usual.
  std::unique_ptr<RawClient> next = Connect("pipe");
  ASSERT_NE(next, nullptr);
  // An answer to a new client shows that the bad stream ended only its own session and not the
  // peer.
  ASSERT_TRUE(next->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 0, "sim")));
  Bytes got;
  EXPECT_EQ(next->ReadExact(24, 10000, &got), ReadResult::Data);
}

// Sizes at both ends of the range: 0, 3 and 15 are too small, 100001 is one above the limit given
// to the peer, and ffffffff is the largest value a size word can hold. The label becomes part of
// the test's name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SizeWords, MalformedTest,
                         ::testing::Values(MalformedCase{"zero", "00000000", "0"},
                                           MalformedCase{"three", "03000000 0b000000", "3"},
                                           MalformedCase{"fifteen", "0f000000 0b000000 040000f0 01000000", "15"},
                                           MalformedCase{"above_limit", "a1860100 0b000000", "100001"},
                                           MalformedCase{"huge", "ffffffff", "4294967295"}),
                         [](const ::testing::TestParamInfo<MalformedCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace peer_test
