// halyard-peer's system events in process: which actions a subscription
// gets (the responder) and when each send falls due (the timetable), on a
// clock of the test's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "event_timetable.h"
#include "message_decode.h"
#include "options.h"
#include "responder.h"
#include "tests/support/client_messages.h"

namespace event_timetable_test {
namespace {

using halyard_peer::DueSend;
using halyard_peer::EventTimetable;
using halyard_peer::ReplyAction;
using halyard_peer::TimedEvent;

// Builds a timetable entry. due_ms is a moment on the test's own clock, and an every_ms of 0 means
// the send happens once.
TimedEvent Event(const char* name, uint32_t event_id, uint32_t data, uint64_t due_ms, uint32_t every_ms,
                 uint32_t count = 1) {
  TimedEvent e;
  e.send.name = name;
  e.send.event_id = event_id;
  e.send.first_data = data;
  e.send.count = count;
  e.due_ms = due_ms;
  e.every_ms = every_ms;
  return e;
}

// "name id/data*count" for each send, in order.
std::vector<std::string> Take(EventTimetable* table, uint64_t now_ms, uint32_t max_records = 1000) {
  std::vector<DueSend> due;
  // max_records limits records, not sends; the default of 1000 is high enough not to matter in
  // tests that leave it out.
  table->TakeDue(now_ms, max_records, &due);
  std::vector<std::string> out;
  for (const DueSend& d : due) {
    out.push_back(d.name + " " + std::to_string(d.event_id) + "/" + std::to_string(d.first_data) + "*" +
                  std::to_string(d.count));
  }
  return out;
}

TEST(EventTimetableTest, SendsFallDueInTimeOrderTiesInTheOrderAdded) {
  EventTimetable table;
  uint64_t next = 0;
  // An empty table has no next time, which NextDue reports by returning false.
  EXPECT_FALSE(table.NextDue(&next));
  // Added out of time order on purpose: B and C tie at 300 and must keep the order they were added
  // in, while A is due first although it was added second.
  table.Add(Event("B", 2, 20, 300, 0));
  table.Add(Event("A", 1, 10, 100, 0));
  table.Add(Event("C", 3, 30, 300, 0));
  ASSERT_TRUE(table.NextDue(&next));
  EXPECT_EQ(next, 100u);

  // A send is due from its exact time on: nothing at 99, A at 100.
  EXPECT_TRUE(Take(&table, 99).empty());
  EXPECT_EQ(Take(&table, 100), (std::vector<std::string>{"A 1/10*1"}));
  ASSERT_TRUE(table.NextDue(&next));
  EXPECT_EQ(next, 300u);
  EXPECT_EQ(Take(&table, 1000), (std::vector<std::string>{"B 2/20*1", "C 3/30*1"}));
  // Sent once each: nothing is left.
  EXPECT_TRUE(table.Empty());
  EXPECT_TRUE(Take(&table, 100000).empty());
}

TEST(EventTimetableTest, RepeatsEveryPeriodWithDataGoingOnAndCatchesUpWhenLate) {
  EventTimetable table;
  // First due at 10, then every 5, starting with data 100. Each send uses up three values, so the
  // next one starts at 103.
  table.Add(Event("Tick", 7, 100, 10, 5, 3));  // three records a send
  table.Add(Event("Once", 8, 1, 12, 0));
  EXPECT_EQ(Take(&table, 10), (std::vector<std::string>{"Tick 7/100*3"}));
  uint64_t next = 0;
  ASSERT_TRUE(table.NextDue(&next));
  // The single send at 12 comes before the next Tick at 15.
  EXPECT_EQ(next, 12u);
  // Late by two periods: every missed send comes, oldest first, with the
  // data going on where it stopped.
  EXPECT_EQ(Take(&table, 25), (std::vector<std::string>{"Once 8/1*1", "Tick 7/103*3", "Tick 7/106*3", "Tick 7/109*3"}));
  ASSERT_TRUE(table.NextDue(&next));
  EXPECT_EQ(next, 30u);
  // A repeating entry is put back after each send, so the table does not become empty as it does
  // with single sends.
  EXPECT_FALSE(table.Empty());
}

TEST(EventTimetableTest, ATakeStopsOnceItHasTheMostRecordsAskedForAndLeavesTheRest) {
  EventTimetable table;
  table.Add(Event("Tick", 1, 0, 0, 1, 4));
  // 1000 periods late: one take hands over whole sends until 10 records.
  EXPECT_EQ(Take(&table, 1000, 10), (std::vector<std::string>{"Tick 1/0*4", "Tick 1/4*4", "Tick 1/8*4"}));
  // Even a limit of 1 hands over a whole send of 4, so a small limit still makes progress. The
  // data goes on at 12.
  EXPECT_EQ(Take(&table, 1000, 1), (std::vector<std::string>{"Tick 1/12*4"}));
  uint64_t next = 0;
  ASSERT_TRUE(table.NextDue(&next));
  // Four sends were taken, those due at 0, 1, 2 and 3, so the oldest one left is due at 4, far
  // behind the clock.
  EXPECT_EQ(next, 4u);
}

TEST(EventTimetableTest, DataWrapsAfterTheLargestValue) {
  EventTimetable table;
  table.Add(Event("W", 1, 0xFFFFFFFEu, 0, 1, 2));
  // The first send covers 4294967294 and 4294967295. Adding its count of 2 wraps the 32-bit value
  // to 0, where the second send starts.
  EXPECT_EQ(Take(&table, 1), (std::vector<std::string>{"W 1/4294967294*2", "W 1/0*2"}));
}

// The responder's part: a subscription to a configured name (any case)
// gets one SystemEvent action per --system-event for it, after the "sim"
// answer and before the script's rules.
std::vector<ReplyAction> Answer(const std::vector<std::string>& args, const char* name, uint32_t event_id,
                                const std::vector<halyard_peer::ScriptRule>& script = {}) {
  // ParseOptions expects the layout main gets, with the program name first. The pointers refer to
  // strings in args, which outlives the call.
  std::vector<const char*> argv = {"halyard-peer"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  static halyard_peer::PeerOptions options;
  // The object is static, so without this reset the flags of one call would carry over into the
  // next.
  options = halyard_peer::PeerOptions();
  std::string error;
  EXPECT_TRUE(halyard_peer::ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
  const test_support::Bytes subscribe =
      test_support::EventNameMessage(test_support::kSubscribeToSystemEvent, 2, event_id, name);
  const halyard_peer::ClientMessage message = halyard_peer::DecodeMessage(subscribe.data(), subscribe.size());
  // Uses a new Responder for each message, so an answer cannot depend on earlier subscriptions.
  return halyard_peer::Responder(options, script).OnMessage(message);
}

TEST(SystemEventAnswerTest, ASubscriptionGetsEachConfiguredEventOfItsName) {
  // PAUSE matches both "Pause" and "pause" but not "Crashed", so two of the three configured
  // events answer, in command-line order.
  const std::vector<ReplyAction> actions =
      Answer({"--system-event", "Pause=1", "--system-event", "Crashed=2", "--system-event", "pause=3@250",
              "--system-event-every", "10", "--system-event-batch", "4"},
             "PAUSE", 0x2A);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, ReplyAction::Kind::SystemEvent);
  EXPECT_STREQ(actions[0].reason, "system_event");
  // The action keeps the spelling from the command line, not the one the client subscribed with.
  EXPECT_EQ(actions[0].system_event.name, "Pause");
  EXPECT_EQ(actions[0].system_event.event_id, 0x2Au);
  // "Pause=1" gives the first data value, and "@250" in the third flag gives a delay. Without an
  // "@" part the delay is 0. The batch size becomes the count, and the event id is the
  // subscriber's own.
  EXPECT_EQ(actions[0].system_event.first_data, 1u);
  EXPECT_EQ(actions[0].system_event.count, 4u);
  EXPECT_EQ(actions[0].delay_ms, 0u);
  EXPECT_EQ(actions[0].every_ms, 10u);
  EXPECT_EQ(actions[1].system_event.name, "pause");
  EXPECT_EQ(actions[1].system_event.first_data, 3u);
  EXPECT_EQ(actions[1].delay_ms, 250u);

  // The whole name must match: neither a longer name nor a shorter one counts.
  EXPECT_TRUE(Answer({"--system-event", "Pause=1"}, "Paused", 1).empty());
  EXPECT_TRUE(Answer({"--system-event", "Pause=1"}, "Paus", 1).empty());
}

TEST(SystemEventAnswerTest, ComesAfterTheSimAnswerAndBeforeTheScript) {
  std::vector<halyard_peer::ScriptRule> script;
  std::string error;
  ASSERT_TRUE(halyard_peer::ParseScript("on SubscribeToSystemEvent send 00\n", &script, &error)) << error;
  const std::vector<ReplyAction> actions =
      Answer({"--quit-record", "after", "--system-event", "sim=5"}, "sim", 0, script);
  // One subscription to "sim" sets off all four sources at once, which makes their relative order
  // visible in a single list.
  ASSERT_EQ(actions.size(), 4u);
  EXPECT_STREQ(actions[0].reason, "sim_event");
  EXPECT_STREQ(actions[1].reason, "quit");
  EXPECT_STREQ(actions[2].reason, "system_event");
  EXPECT_EQ(actions[2].system_event.first_data, 5u);
  EXPECT_STREQ(actions[3].reason, "script");
}

}  // namespace
}  // namespace event_timetable_test
