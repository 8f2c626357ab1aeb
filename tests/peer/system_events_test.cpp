// --system-event as a client sees it: a subscription answered with the
// subscription's event id and the configured data, at once or after its
// time, repeated with rising data for a flood, and ended with the
// connection.
#include "peer_test_base.h"

namespace peer_test {
namespace {

struct Received {
  uint32_t event_id;
  uint32_t data;
  ULONGLONG after_ms;  // since the subscriptions were sent
};

class SystemEventsTest : public PeerTest {
 protected:
  // Reads one record that must be a whole 24-byte event record.
  static bool ReadEvent(RawClient* client, ULONGLONG since, Received* out) {
    Bytes got;
    if (client->ReadExact(24, 10000, &got) != ReadResult::Data) return false;
    EXPECT_EQ(Hex(got).substr(0, 24), "180000000b00000004000000");  // size 24, version 11, record id 4
    out->event_id = WordAt(got, 16);
    out->data = WordAt(got, 20);
    out->after_ms = GetTickCount64() - since;
    return true;
  }

  // The "sent" lines of system events, in log order.
  std::vector<Fields> SystemEventLines() const {
    std::vector<Fields> out;
    for (const Fields& f : peer_.Events("sent")) {
      if (Field(f, "reason") == "system_event") out.push_back(f);
    }
    return out;
  }
};

TEST_F(SystemEventsTest, SubscriptionIsAnsweredWithItsEventIdAndDataAfterItsTime) {
  StartPeer({"--system-event", "Pause=7", "--system-event", "pause=0x10@300", "--system-event", "Crashed=9@100",
             "--system-event", "Other=1"});
  for (const char* transport : {"pipe", "tcp4"}) {
    SCOPED_TRACE(transport);
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 2, 21, "PAUSE")));
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 3, 22, "Crashed")));
    Received r[3];
    for (Received& one : r) ASSERT_TRUE(ReadEvent(client.get(), start, &one));
    EXPECT_EQ(r[0].event_id, 21u);
    EXPECT_EQ(r[0].data, 7u);
    EXPECT_EQ(r[1].event_id, 22u);
    EXPECT_EQ(r[1].data, 9u);
    EXPECT_EQ(r[2].event_id, 21u);
    EXPECT_EQ(r[2].data, 0x10u);
    // Not before their time (a tick of the clock's slack); the upper bound
    // is loose for a loaded machine.
    EXPECT_GE(r[1].after_ms + 20, 100u);
    EXPECT_GE(r[2].after_ms + 20, 300u);
    EXPECT_LT(r[2].after_ms, 5000u);
    // Once each, and nothing for a name nobody subscribed to.
    uint8_t extra[64];
    size_t n = 0;
    EXPECT_EQ(client->ReadSome(extra, sizeof extra, 400, &n), ReadResult::Timeout) << n;
  }
  const std::vector<Fields> sent = SystemEventLines();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(Field(sent[0], "name"), "Pause");
  EXPECT_EQ(Field(sent[0], "event_id"), "21");
  EXPECT_EQ(Field(sent[0], "data"), "7");
  EXPECT_EQ(Field(sent[0], "record_id"), "4");
  EXPECT_EQ(Field(sent[0], "hex"), "180000000b00000004000000000000001500000007000000");
  EXPECT_EQ(Field(sent[1], "name"), "Crashed");
  EXPECT_EQ(Field(sent[2], "name"), "pause");
  EXPECT_EQ(Field(sent[2], "data"), "16");
}

// Every 5 ms a send of three records, data rising by one per record; a
// "sim" answer asked for meanwhile comes whole between two sends.
TEST_F(SystemEventsTest, EveryPeriodRepeatsWithRisingDataUntilTheConnectionEnds) {
  StartPeer({"--system-event", "Tick=100@50", "--system-event-every", "5", "--system-event-batch", "3"});
  for (const char* transport : {"pipe", "tcp6"}) {
    SCOPED_TRACE(transport);
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 5, "Tick")));
    uint32_t next = 100;
    bool sim_seen = false;
    // What was sent before the "sim" answer may still wait to be read: read
    // on until it has come and 30 more records after it.
    int after_sim = 0;
    for (int i = 0; after_sim < 30 && i < 100000; ++i) {
      if (i == 30) {
        ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 2, 0, "sim")));
      }
      if (sim_seen) ++after_sim;
      Received r;
      ASSERT_TRUE(ReadEvent(client.get(), start, &r)) << i;
      if (r.event_id == 0) {
        EXPECT_FALSE(sim_seen);
        EXPECT_EQ(r.data, 1u);
        sim_seen = true;
        continue;
      }
      EXPECT_EQ(r.event_id, 5u);
      EXPECT_EQ(r.data, next) << i;
      next = r.data + 1;
      if (i == 0) {
        EXPECT_GE(r.after_ms + 20, 50u);
      }
    }
    EXPECT_TRUE(sim_seen);
    client->Close();
  }
  ASSERT_TRUE(peer_.WaitForEvents("session_end", 2, 10000));
  // Nothing is sent once a session has ended, and nothing more is logged.
  const std::vector<Fields> lines = peer_.Lines();
  std::string ended;
  for (const Fields& f : lines) {
    if (Field(f, "event") == "session_end") ended += Field(f, "session") + ",";
    if (Field(f, "event") == "sent") {
      EXPECT_EQ(ended.find(Field(f, "session") + ","), std::string::npos) << "sent after its session ended";
    }
  }
  Sleep(200);
  EXPECT_EQ(peer_.Lines().size(), lines.size());
  // The log has one line per record, data rising by one within each session.
  std::map<std::string, uint64_t> next_data;
  size_t count = 0;
  for (const Fields& f : SystemEventLines()) {
    EXPECT_EQ(Field(f, "name"), "Tick");
    const uint64_t data = std::stoull(Field(f, "data"));
    auto it = next_data.find(Field(f, "session"));
    EXPECT_EQ(data, it == next_data.end() ? 100u : it->second);
    next_data[Field(f, "session")] = data + 1;
    ++count;
  }
  EXPECT_GE(count, 120u);
}

// A client that stops reading holds the timed sends in a write; the end of
// the session (here a fault mode's close) still ends them, at once.
TEST_F(SystemEventsTest, SessionEndsWhileAFloodWaitsForAClientThatDoesNotRead) {
  StartPeer({"--system-event", "Tick=0@1", "--system-event-every", "1", "--system-event-batch", "1000",
             "--close-after-messages", "2"});
  for (const char* transport : {"pipe", "tcp4"}) {
    SCOPED_TRACE(transport);
    const size_t ends = peer_.Events("session_end").size();
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 5, "Tick")));
    // Long enough for a million records to fill whatever buffers there are.
    Sleep(1000);
    ASSERT_TRUE(client->Send(TransmitMessage(2, 0, 1, 2, 1, 0x10)));
    ASSERT_TRUE(peer_.WaitForEvents("session_end", ends + 1, 10000));
    EXPECT_EQ(Field(peer_.Events("session_end")[ends], "reason"), "fault_close_after_messages");
  }
}

TEST_F(SystemEventsTest, PeerStopsWhileAFloodWaitsForAClientThatDoesNotRead) {
  ASSERT_TRUE(peer_.Start({"--pipe-name", UniquePipeName("flood-stop"), "--timeout-ms", "1500", "--system-event",
                           "Tick=0", "--system-event-every", "1", "--system-event-batch", "1000"}));
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 1, 5, "Tick")));
  DWORD code = 99;
  ASSERT_TRUE(peer_.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  const std::vector<Fields> stopped = peer_.Events("stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(Field(stopped[0], "reason"), "timeout");
  EXPECT_EQ(Field(stopped[0], "sessions_drained"), "true");
}

}  // namespace
}  // namespace peer_test
