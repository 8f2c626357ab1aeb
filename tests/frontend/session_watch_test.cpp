// Hearing the simulator in a session, in process against the recording
// operations: Watch and its lines, WaitFor, and a session that stays
// connected once it watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session.h"
#include "tests/support/fake_halyard.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kOpen = "Open Brindlewave window=0 message=0 event=0 section=0";
const std::string kDispatch = "Dispatch context";
const std::string kClose = "Close ";

// A client of a session shared by several (the hub's form).
class Client final : public SessionClient {
 public:
  // One entry a line, however many lines a write brings.
  void Write(const std::string& text) override {
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end + 1 - start));
      start = end + 1;
    }
    ++writes;
  }
  Lines Take() {
    Lines taken;
    taken.swap(lines);
    return taken;
  }
  Lines lines;
  int writes = 0;
};

class SessionWatchTest : public ::testing::Test {
 protected:
  SessionWatchTest() : session_(FakeOps(), clock_) {}
  void SetUp() override {
    FakeHalyard::Current().Reset();
    FakeHalyard::Current().send_result = S_OK;
  }

  void Feed(Client& client, const std::string& text) {
    InputLine line;
    line.number = ++numbers_[&client];
    line.text = text;
    session_.Line(&client, line);
  }
  Lines TakeCalls() {
    Lines calls;
    calls.swap(fake().calls);
    return calls;
  }
  FakeHalyard& fake() { return FakeHalyard::Current(); }
  // Time passes (the fake clock's own sleep is not a call of the session's).
  void Advance(uint32_t ms) {
    clock_.Sleep(ms);
    if (!fake().calls.empty() && fake().calls.back() == "Sleep " + std::to_string(ms)) fake().calls.pop_back();
  }
  // The records the next dispatch call hands over.
  void HandNext(std::vector<std::vector<uint8_t>> records) {
    const size_t at = fake().dispatch_calls;
    if (fake().dispatch_script.size() <= at) fake().dispatch_script.resize(at + 1);
    fake().dispatch_script[at] = std::move(records);
  }

  FakeClock clock_;
  Session session_;
  Client a_;
  Client b_;
  std::map<Client*, uint64_t> numbers_;
};

TEST_F(SessionWatchTest, WatchLinesCarryNameAndDataOfEachWatchedEventOnly) {
  Feed(a_, "Watch Pause");
  Feed(a_, "Watch Crashed");
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Subscribe 11 Pause", kDispatch, "Subscribe 12 Crashed"}));
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":1,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n",
                              "{\"line\":2,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n"}));
  // Two watched events, one of an id nobody subscribed, a quit-less record of
  // another kind, and the "sim" event: only the two are shown, in order.
  HandNext(
      {EventRecord(12, 7), EventRecord(99, 1), MakeRecord(2, {5}), EventRecord(0, 1), EventRecord(11, 0xFFFFFFFFu)});
  const int writes = a_.writes;
  session_.Idle();
  EXPECT_EQ(a_.Take(), (Lines{"{\"watch\":\"Crashed\",\"data\":7}\n", "{\"watch\":\"Pause\",\"data\":4294967295}\n"}));
  // The lines of one dispatch go out in one write.
  EXPECT_EQ(a_.writes, writes + 1);
}

TEST_F(SessionWatchTest, SameNameTwiceIsOneSubscriptionAndTwoClientsShareIt) {
  Feed(a_, "Watch Pause");
  Feed(a_, "Watch Pause");
  Feed(b_, "Watch Pause");
  const Lines calls = TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Subscribe 11 Pause"), 1);
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":1,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n",
                              "{\"line\":2,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n"}));
  EXPECT_EQ(b_.Take(), (Lines{"{\"line\":1,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n"}));
  HandNext({EventRecord(11, 1)});
  session_.Idle();
  EXPECT_EQ(a_.Take(), (Lines{"{\"watch\":\"Pause\",\"data\":1}\n"}));
  EXPECT_EQ(b_.Take(), (Lines{"{\"watch\":\"Pause\",\"data\":1}\n"}));
  // A client that is gone hears nothing more; the other still does.
  session_.Forget(&a_);
  HandNext({EventRecord(11, 0)});
  session_.Idle();
  EXPECT_TRUE(a_.Take().empty());
  EXPECT_EQ(b_.Take(), (Lines{"{\"watch\":\"Pause\",\"data\":0}\n"}));
}

TEST_F(SessionWatchTest, EventNamesAndWatchedNamesShareOneIdSpace) {
  Feed(a_, "Event AP_MASTER");
  Feed(a_, "Watch Pause");
  Feed(a_, "Event AP_MASTER 1");
  Feed(a_, "Event GEAR_UP");
  Feed(a_, "WaitFor Crashed 50");
  Lines subscribed_or_mapped;
  for (const std::string& call : TakeCalls()) {
    if (call.rfind("Map ", 0) == 0 || call.rfind("Subscribe ", 0) == 0) subscribed_or_mapped.push_back(call);
  }
  EXPECT_EQ(subscribed_or_mapped,
            (Lines{"Map 11 AP_MASTER", "Subscribe 12 Pause", "Map 13 GEAR_UP", "Subscribe 14 Crashed"}));
  // An event record of a mapped (not subscribed) id is no watch line.
  HandNext({EventRecord(11, 1), EventRecord(13, 1)});
  session_.Idle();
  Lines lines = a_.Take();
  EXPECT_EQ(lines.size(), 4u);  // the four answers; WaitFor still waits
  EXPECT_TRUE(session_.Waiting(&a_));
}

TEST_F(SessionWatchTest, NamesMappedAndWatchedTogetherStayWithinAThousand) {
  for (int i = 0; i < 999; ++i) Feed(a_, "Event E" + std::to_string(i));
  a_.Take();
  Feed(a_, "Watch Pause");
  Feed(a_, "Watch Crashed");
  Feed(a_, "Watch Pause");  // watched already: nothing new
  EXPECT_EQ(a_.Take(),
            (Lines{"{\"line\":1000,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n",
                   "{\"line\":1001,\"command\":\"Watch\",\"sent\":false,\"code\":2,\"error\":\"event name refused: "
                   "1000 names are mapped or watched on this connection already\"}\n",
                   "{\"line\":1002,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n"}));
}

TEST_F(SessionWatchTest, RefusedArgumentsAndNoConnectionAreAnsweredAsForEvent) {
  fake().open_result = E_FAIL;
  Feed(a_, "Watch");
  Feed(a_, "Watch Pause extra");
  Feed(a_, "WaitFor Pause 0");
  Feed(a_, "WaitFor Pause 86400001");
  Feed(a_, "WaitFor Pause 1.5");
  Feed(a_, "Watch Pause");
  Feed(a_, "WaitFor Pause 86400000");
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, kOpen}));
  const std::string name_rule = "event name must be 1 to 255 bytes of printable ASCII without blanks";
  const std::string time_rule = "wait time must be 1 to 86400000 milliseconds, in decimal digits";
  EXPECT_EQ(
      a_.Take(),
      (Lines{"{\"line\":1,\"command\":\"Watch\",\"sent\":false,\"code\":2,\"error\":\"line refused: " + name_rule +
                 "\"}\n",
             "{\"line\":2,\"command\":\"Watch\",\"sent\":false,\"code\":2,\"error\":\"line refused: watch "
             "takes one event name and nothing more\"}\n",
             "{\"line\":3,\"command\":\"WaitFor\",\"sent\":false,\"code\":2,\"error\":\"line refused: " + time_rule +
                 "\"}\n",
             "{\"line\":4,\"command\":\"WaitFor\",\"sent\":false,\"code\":2,\"error\":\"line refused: " + time_rule +
                 "\"}\n",
             "{\"line\":5,\"command\":\"WaitFor\",\"sent\":false,\"code\":2,\"error\":\"line refused: " + time_rule +
                 "\"}\n",
             "{\"line\":6,\"command\":\"Watch\",\"sent\":false,\"code\":1,\"error\":\"no connection\"}\n",
             "{\"line\":7,\"command\":\"WaitFor\",\"sent\":false,\"code\":1,\"error\":\"no connection\"}\n"}));
  // A failed Watch watches nothing: the session stays as it was.
  fake().open_result = S_OK;
  Advance(5000);
  session_.Idle();
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(a_.Take().empty());
}

TEST_F(SessionWatchTest, LostConnectionIsReportedReopenedAboutOnceASecondAndWatchedAgain) {
  Feed(a_, "Watch Pause");
  Feed(a_, "Watch Crashed");
  a_.Take();
  TakeCalls();
  fake().connection_lost = true;
  fake().open_result = E_FAIL;  // the simulator is away
  session_.Idle();
  EXPECT_EQ(TakeCalls(), (Lines{kDispatch, kClose}));
  EXPECT_EQ(a_.Take(), (Lines{"{\"connection\":\"lost\"}\n"}));

  // A command meanwhile is answered at once, without an Open of its own.
  Feed(a_, "com1 11830 118.30");
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":3,\"command\":\"com1\",\"sent\":false,\"code\":0,\"error\":\"no "
                              "connection\"}\n"}));
  // Idle steps within the second try nothing; then one try a second.
  Advance(500);
  session_.Idle();
  EXPECT_TRUE(TakeCalls().empty());
  Advance(500);
  session_.Idle();
  EXPECT_EQ(TakeCalls(), (Lines{kOpen}));
  session_.Idle();
  EXPECT_TRUE(TakeCalls().empty());
  // The simulator is back: "open", then both names subscribed again with ids
  // of the new connection, no command in between.
  fake().open_result = S_OK;
  Advance(1000);
  session_.Idle();
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Subscribe 11 Crashed", "Subscribe 12 Pause"}));
  EXPECT_EQ(a_.Take(), (Lines{"{\"connection\":\"open\"}\n"}));
  HandNext({EventRecord(12, 3)});
  session_.Idle();
  EXPECT_EQ(a_.Take(), (Lines{"{\"watch\":\"Pause\",\"data\":3}\n"}));
}

TEST_F(SessionWatchTest, QuitRecordEndsAWatchingConnectionOnly) {
  // Without watches a quit record only answers SimRunning, as ever.
  HandNext({});
  Feed(b_, "com1 11830 118.30");
  HandNext({MakeRecord(3)});
  session_.Idle();
  EXPECT_TRUE(session_.connected());
  EXPECT_EQ(b_.Take().size(), 1u);

  Feed(a_, "Watch Pause");
  a_.Take();
  HandNext({EventRecord(11, 1), MakeRecord(3)});
  session_.Idle();
  EXPECT_FALSE(session_.connected());
  // b watches nothing: it hears neither the watch line nor the loss.
  EXPECT_EQ(a_.Take(), (Lines{"{\"watch\":\"Pause\",\"data\":1}\n", "{\"connection\":\"lost\"}\n"}));
  EXPECT_TRUE(b_.Take().empty());
}

TEST_F(SessionWatchTest, WaitForHoldsItsClientUntilTheEventOrItsTime) {
  Feed(a_, "WaitFor Ready 3000");
  EXPECT_TRUE(session_.Waiting(&a_));
  EXPECT_FALSE(session_.Waiting(&b_));
  EXPECT_TRUE(a_.Take().empty());  // no answer yet
  Advance(200);
  HandNext({EventRecord(11, 5)});
  session_.Idle();
  EXPECT_FALSE(session_.Waiting(&a_));
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":1,\"command\":\"WaitFor\",\"sent\":true,\"code\":0}\n"}));

  // The same name again: subscribed already, so nothing is sent; the time
  // runs out at its MS, not before.
  TakeCalls();
  Feed(a_, "WaitFor Ready 250");
  EXPECT_EQ(TakeCalls(), (Lines{kDispatch}));
  Advance(249);
  session_.Idle();
  EXPECT_TRUE(session_.Waiting(&a_));
  Advance(1);
  session_.Idle();
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":2,\"command\":\"WaitFor\",\"sent\":true,\"code\":1}\n"}));

  // A connection that ends ends the wait at once.
  Feed(a_, "WaitFor Ready");
  fake().connection_lost = true;
  session_.Idle();
  EXPECT_EQ(a_.Take(), (Lines{"{\"line\":3,\"command\":\"WaitFor\",\"sent\":true,\"code\":1,\"error\":"
                              "\"connection lost\"}\n"}));
}

TEST_F(SessionWatchTest, WithoutWatchesNothingUnsolicitedIsEverWritten) {
  Feed(a_, "com1 11830 118.30");
  a_.Take();
  TakeCalls();
  fake().connection_lost = true;
  fake().open_result = E_FAIL;
  for (int i = 0; i < 30; ++i) {
    Advance(100);
    session_.Idle();
  }
  EXPECT_TRUE(a_.Take().empty());
  // No tries of its own either: only the next command opens.
  const Lines calls = TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kOpen), 0);
}

TEST_F(SessionWatchTest, TheOneClientFormWatchesAsWell) {
  Lines answers;
  Session one(FakeOps(), clock_, [&answers](const std::string& a) { answers.push_back(a); });
  InputLine line;
  line.number = 1;
  line.text = "Watch Pause";
  one.Line(line);
  HandNext({EventRecord(11, 1)});
  one.Idle();
  EXPECT_EQ(answers, (Lines{"{\"line\":1,\"command\":\"Watch\",\"sent\":true,\"code\":0}\n",
                            "{\"watch\":\"Pause\",\"data\":1}\n"}));
}

}  // namespace
