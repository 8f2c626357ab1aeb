// Session mode in process, against the recording operations: which calls each
// line makes over the one kept connection, and the answer line it gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session.h"
#include "tests/support/fake_halyard.h"

namespace {

using Lines = std::vector<std::string>;

// Opens are recorded as calls too, so this text in an expected list marks where a new connection
// starts, and its place shows which command caused it.
const std::string kOpen = "Open Brindlewave window=0 message=0 event=0 section=0";
const std::string kDispatch = "Dispatch context";

// Runs one Session against the recording operations and a fake clock, in one thread. Each test
// feeds text, then compares the calls that reached the fake with the answer lines the session
// wrote. Records from the simulator are scripted by dispatch number, so a test has to know which
// dispatch belongs to which command.
class SessionTest : public ::testing::Test {
 protected:
  // The session hands each finished answer to the callback, which only collects it. Time comes
  // from clock_, so a wait moves the fake clock and a test can step through the whole answer
  // window of SimRunning.
  SessionTest() : session_(FakeOps(), clock_, [this](const std::string& a) { answers_.push_back(a); }) {}
  void SetUp() override {
    // The fake is reached through Current(), not owned by the fixture, so what an earlier test
    // recorded or scripted must be cleared here. GoogleTest runs this after the constructor, when
    // session_ already exists.
    FakeHalyard::Current().Reset();
    FakeHalyard::Current().send_result = S_OK;
  }

  // Feeds `input` as the session's whole input.
  void Feed(const std::string& input) {
    // The cutter lives as long as the fixture: line numbers run on from one Feed to the next, and
    // text after the last line feed stays in the cutter instead of reaching the session.
    std::vector<InputLine> lines;
    cutter_.Feed(input.data(), input.size(), &lines);
    for (const InputLine& line : lines) session_.Line(line);
  }
  // The calls made since the last look.
  Lines TakeCalls() {
    // The swap leaves the fake's list empty, so the next look shows only newer calls. A test that
    // skips a look finds the older calls in its next comparison.
    Lines calls;
    calls.swap(FakeHalyard::Current().calls);
    return calls;
  }
  // Empties the list as TakeCalls does, but on its own: taking the calls leaves the answers in
  // place, and the other way round.
  Lines TakeAnswers() {
    Lines answers;
    answers.swap(answers_);
    return answers;
  }

  FakeHalyard& fake() { return FakeHalyard::Current(); }
  // The records the dispatch call `later` calls from now hands over (0: the next).
  void HandAt(unsigned later, std::vector<std::vector<uint8_t>> records) {
    // Slots count from the first dispatch since the reset. After 3 dispatches, later = 1 gives
    // slot 4, which is the fifth dispatch; a slot skipped by the resize stays empty and hands over
    // nothing. Call this right before the Feed or Idle it is meant for, since each dispatch in
    // between shifts the target.
    const size_t at = fake().dispatch_calls + later;
    if (fake().dispatch_script.size() <= at) fake().dispatch_script.resize(at + 1);
    fake().dispatch_script[at] = std::move(records);
  }

  // The order of these members matters: session_ is built with clock_ and a callback that writes
  // to answers_, so both are declared before it and destroyed after it.
  FakeClock clock_;
  Lines answers_;
  Session session_;
  InputLines cutter_;
};

// Feeds each radio, course, flight and text command once, then com1 and vor1 again. The repeated
// two must transmit without a second Map, which shows that mappings are kept for the life of the
// connection.
TEST_F(SessionTest, EveryRowOverOneConnectionMapsEachEventOnce) {
  Feed(
      "com1 11830 118.30\n"
      "com2 12345 123.45\n"
      "com3 13000 130.00\n"
      "com4 13100 131.00\n"
      "nav1 10850 108.50\n"
      "nav2 10900 109.00\n"
      "nav3 11000 110.00\n"
      "nav4 11100 111.00\n"
      "vor1 270\n"
      "vor2 -5\n"
      "LoadFlight \"C:\\My Flights\\a.flt\"\n"
      "LoadFlightPlan C:\\plans\\b.pln\n"
      "Message \"Hello there\"\n"
      "com1 12150 121.50\r\n"
      "vor1 90\n");
  // The radio argument's digits are taken as hexadecimal, so 11830 is sent as 0x11830, while a
  // course is a decimal number: 270 is sent as 0x10E and -5 as 0xFFFFFFFB, its 32-bit two's
  // complement. The Map ids belong to the command and not to the order of first use: nav1 comes
  // before vor1 here, yet has 7 against 5. A text's length counts its closing zero, so the 25
  // characters of the COM 1 text give 26.
  const Lines expected_calls = {
      kOpen,
      "Map 1 COM_RADIO_SET",
      "Transmit 0 1 0x11830 1 0x10",
      "Text 0x101 5.0 0 26 'Tuning COM 1 to 118.30...\\0'",
      // Every later command first takes what the simulator sent.
      kDispatch,
      "Map 2 COM_STBY_RADIO_SET",
      "Transmit 0 2 0x12345 1 0x10",
      "Text 0x101 5.0 0 34 'Tuning COM 1 standby to 123.45...\\0'",
      kDispatch,
      "Map 3 COM2_RADIO_SET",
      "Transmit 0 3 0x13000 1 0x10",
      "Text 0x101 5.0 0 26 'Tuning COM 2 to 130.00...\\0'",
      kDispatch,
      "Map 4 COM2_STBY_RADIO_SET",
      "Transmit 0 4 0x13100 1 0x10",
      "Text 0x101 5.0 0 34 'Tuning COM 2 standby to 131.00...\\0'",
      kDispatch,
      "Map 7 NAV1_RADIO_SET",
      "Transmit 0 7 0x10850 1 0x10",
      "Text 0x101 5.0 0 26 'Tuning NAV 1 to 108.50...\\0'",
      kDispatch,
      "Map 8 NAV1_STBY_SET",
      "Transmit 0 8 0x10900 1 0x10",
      "Text 0x101 5.0 0 34 'Tuning NAV 1 standby to 109.00...\\0'",
      kDispatch,
      "Map 9 NAV2_RADIO_SET",
      "Transmit 0 9 0x11000 1 0x10",
      "Text 0x101 5.0 0 26 'Tuning NAV 2 to 110.00...\\0'",
      kDispatch,
      "Map 10 NAV2_STBY_SET",
      "Transmit 0 10 0x11100 1 0x10",
      "Text 0x101 5.0 0 34 'Tuning NAV 2 standby to 111.00...\\0'",
      kDispatch,
      "Map 5 VOR1_SET",
      "Transmit 0 5 0x10E 1 0x10",
      "Text 0x101 5.0 0 35 'Course on VOR 1 will be set to 270\\0'",
      kDispatch,
      "Map 6 VOR2_SET",
      "Transmit 0 6 0xFFFFFFFB 1 0x10",
      "Text 0x101 5.0 0 34 'Course on VOR 2 will be set to -5\\0'",
      kDispatch,
      "FlightLoad C:\\My Flights\\a.flt",
      "Text 0x101 5.0 0 39 'Loading flight C:\\My Flights\\a.flt ...\\0'",
      kDispatch,
      "FlightPlanLoad C:\\plans\\b.pln",
      "Text 0x101 5.0 0 33 'Flightplan C:\\plans\\b.pln loaded\\0'",
      kDispatch,
      "Text 0x101 5.0 0 12 'Hello there\\0'",
      kDispatch,
      // Mapped already on this connection: only transmitted.
      "Transmit 0 1 0x12150 1 0x10",
      "Text 0x101 5.0 0 26 'Tuning COM 1 to 121.50...\\0'",
      kDispatch,
      "Transmit 0 5 0x5A 1 0x10",
      "Text 0x101 5.0 0 34 'Course on VOR 1 will be set to 90\\0'",
  };
  EXPECT_EQ(TakeCalls(), expected_calls);
  // 15 lines make 14 dispatches: the first command has just opened the connection and takes
  // nothing before it sends.
  EXPECT_EQ(fake().dispatch_calls, 14u);
  const char* words[] = {"com1", "com2", "com3",       "com4",           "nav1",    "nav2", "nav3", "nav4",
                         "vor1", "vor2", "LoadFlight", "LoadFlightPlan", "Message", "com1", "vor1"};
  Lines expected_answers;
  for (size_t i = 0; i < 15; ++i) {
    expected_answers.push_back("{\"line\":" + std::to_string(i + 1) + ",\"command\":\"" + words[i] +
                               "\",\"sent\":true,\"code\":0}\n");
  }
  // The fake clock starts at 1000, so an unchanged value means that no command slept.
  EXPECT_EQ(TakeAnswers(), expected_answers);
  // Nothing waits after a text.
  EXPECT_EQ(clock_.now(), 1000u);

  // End closes the open connection once. A second End finds none and must not close again.
  session_.End();
  EXPECT_EQ(TakeCalls(), Lines{"Close "});
  session_.End();
  EXPECT_TRUE(TakeCalls().empty());
}

// `line` goes in without its line feed, and `answer` is expected for line number 3, because the
// test puts two blank lines before it.
struct RefusedCase {
  const char* name;
  std::string line;
  std::string answer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase; without it a failing case would be printed as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedLines : public SessionTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLines, AreAnsweredNotCarriedOutAndTheSessionGoesOn) {
  // The empty line and the one of blanks get no answer but still count, so the refused line is 3
  // and the last one 4.
  Feed("\n  \t \r\n" + GetParam().line + "\nMessage ok\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{GetParam().answer, "{\"line\":4,\"command\":\"Message\",\"sent\":true,\"code\":0}\n"}));
  // The open comes with the Message and no dispatch precedes it, so neither the blank lines nor
  // the refused one touched the connection.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Text 0x101 5.0 0 3 'ok\\0'"}));
}

// "Message " is 8 bytes, and 4089 more make 4097, one over the limit. The line with the zero byte
// needs its length of 11 spelled out, because a string built from a plain literal would end at the
// zero.
INSTANTIATE_TEST_SUITE_P(Lines, RefusedLines,
                         ::testing::Values(RefusedCase{"FourWords", "com1 11830 118.30 extra",
                                                       "{\"line\":3,\"command\":\"com1\",\"sent\":false,\"code\":0,"
                                                       "\"error\":\"line refused: more than three words\"}\n"},
                                           RefusedCase{"LongerThan4096Bytes", "Message " + std::string(4089, 'x'),
                                                       "{\"line\":3,\"command\":\"Message\",\"sent\":false,\"code\":0,"
                                                       "\"error\":\"line refused: longer than 4096 bytes\"}\n"},
                                           RefusedCase{"ZeroByte", std::string("Message a\0b", 11),
                                                       "{\"line\":3,\"command\":\"Message\",\"sent\":false,\"code\":0,"
                                                       "\"error\":\"line refused: holds a zero byte\"}\n"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& param_info) { return param_info.param.name; });

TEST_F(SessionTest, LineOf4096BytesAndQuotedWordsAreCarriedOut) {
  // The 10 bytes left out are "Message " and the two quotes, so the line is exactly at the limit.
  // Its text of 4086 bytes is sent with a closing zero, hence 4087 in the expected call.
  const std::string text(4096 - 10, 'y');
  Feed("Message \"" + text + "\"\r\n");  // 4096 bytes before the CR LF
  // A backslash before a quote keeps the quote inside the word: the text becomes say "hi", 8
  // characters and the zero.
  Feed("Message \"say \\\"hi\\\"\"\n");
  EXPECT_EQ(TakeAnswers(), (Lines{"{\"line\":1,\"command\":\"Message\",\"sent\":true,\"code\":0}\n",
                                  "{\"line\":2,\"command\":\"Message\",\"sent\":true,\"code\":0}\n"}));
  EXPECT_EQ(TakeCalls(),
            (Lines{kOpen, "Text 0x101 5.0 0 4087 '" + text + "\\0'", kDispatch, "Text 0x101 5.0 0 9 'say \"hi\"\\0'"}));
}

TEST_F(SessionTest, CommandWordsOutsideAsciiAreAnsweredAsJsonText) {
  Feed("Nix\xe9 \"a\\b\"\n");
  // An unknown word shows an empty text, as in the one-command run.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Text 0x101 5.0 0 1 '\\0'"}));
  const Lines answers = TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].find("{\"line\":1,\"command\":\"Nix\\u"), 0u) << answers[0];
}

TEST_F(SessionTest, CommandWordIsAnsweredAsJsonTextEscapes) {
  // A quoted word may hold a tab, a quote and a backslash: each gets the
  // short escape of JSON text, not a \u00XX byte escape and not the raw byte.
  Feed("\"a\tb\\\"c\\d\" 1\n");
  // In the input, the backslash before the quote is taken away by the word splitting, while the
  // one before d is an ordinary character and stays. The answer therefore escapes three characters
  // of the word: tab, quote and backslash.
  EXPECT_EQ(TakeAnswers(), Lines{"{\"line\":1,\"command\":\"a\\tb\\\"c\\\\d\",\"sent\":true,\"code\":0}\n"});
}

TEST_F(SessionTest, LastLineWithoutLineFeedIsCarriedOutAtTheEndOfInput) {
  // A commands file whose last line lacks its line feed.
  Feed("Message a\nMessage last");
  // Only "Message a" has been cut so far; "Message last" waits in the cutter, since more bytes of
  // the same line could still follow.
  EXPECT_EQ(TakeAnswers().size(), 1u);
  std::vector<InputLine> rest;
  // Finish hands out the unfinished line at the end of input, with the next number, 2. Without
  // this call the line would be lost.
  cutter_.Finish(&rest);
  for (const InputLine& line : rest) session_.Line(line);
  EXPECT_EQ(TakeAnswers(), Lines{"{\"line\":2,\"command\":\"Message\",\"sent\":true,\"code\":0}\n"});
  EXPECT_EQ(TakeCalls().back(), "Text 0x101 5.0 0 5 'last\\0'");
}

// The first argument of EventRecord is the client event id and the second its value. Id 0 is the
// one SimRunning subscribes with; 11 and 1 are ids that an Event and com1 would use.
TEST_F(SessionTest, OnlyTheSimEventSaysTheState) {
  // Event records of other client events (a row's, an Event's) come on the
  // same connection: they neither answer the question nor change the state.
  HandAt(0, {EventRecord(11, 7), EventRecord(1, 3)});
  // With only foreign ids handed over, the wait runs its whole window and ends with "no answer",
  // code 1.
  Feed("SimRunning\n");
  HandAt(0, {EventRecord(0, 1)});
  Feed("SimRunning\n");
  HandAt(0, {EventRecord(11, 0), EventRecord(5, 9)});
  // The idle step takes a 0 from event 11, which would read as "stopped" if the id were not
  // checked. The next answer is still "running".
  session_.Idle();
  Feed("SimRunning\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"no answer\"}\n",
                   "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}\n",
                   "{\"line\":3,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}\n"}));
}

// The code is the exit code Windows gives the one-command run: unsigned, so
// a state from 0x7FFFFFFF up is no negative number, and 0xFFFFFFFF wraps to 0.
TEST_F(SessionTest, CodeIsTheUnsignedExitCode) {
  // The code is the state plus 1 in 32 unsigned bits: 0x7FFFFFFF gives 2147483648, and 0xFFFFFFFF
  // gives 0. Since a failed command answers 0 too, only "sent" tells the two apart.
  HandAt(0, {EventRecord(0, 0x7FFFFFFFu)});
  Feed("SimRunning\n");
  HandAt(0, {EventRecord(0, 0xFFFFFFFFu)});
  session_.Idle();
  Feed("SimRunning\n");
  EXPECT_EQ(TakeAnswers(), (Lines{"{\"line\":1,\"command\":\"SimRunning\",\"sent\":true,\"code\":2147483648,\"sim\":"
                                  "\"state 2147483647\"}\n",
                                  "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":0,\"sim\":"
                                  "\"state 4294967295\"}\n"}));
}

TEST_F(SessionTest, SimRunningSubscribesOnceAndAnswersFromTheLatestState) {
  // Nothing in the first two dispatches of the wait, then the state. The
  // wait is the one-command run's: turns of one dispatch and a 1 ms sleep.
  fake().dispatch_script = {{}, {}, {EventRecord(0, 1)}};
  Feed("SimRunning\n");
  // The wait's three dispatches, the third with the answer.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Subscribe 0 sim", kDispatch, kDispatch, kDispatch}));
  EXPECT_EQ(fake().dispatch_calls, 3u);
  // Three dispatches and three sleeps: the turn that brings the answer sleeps as well.
  EXPECT_EQ(fake().probe_sleeps, 3u);

  Feed("SimRunning extra words\n");  // answered at once, without a new subscription
  EXPECT_EQ(TakeCalls(), Lines{kDispatch});
  EXPECT_EQ(fake().probe_sleeps, 3u);

  // The simulator reports a pause between commands: an idle dispatch takes it.
  HandAt(0, {EventRecord(7, 3), EventRecord(0, 0)});
  // The record of event 7 is passed over and the 0 of event 0 is kept, so the following SimRunning
  // answers "stopped" with code 1.
  session_.Idle();
  Feed("SimRunning\n");
  // Slot 0 from here is the dispatch before com1, slot 1 the one before SimRunning. State 4 has no
  // word of its own, so it is shown as "state 4", with code 5.
  HandAt(1, {EventRecord(0, 4)});
  Feed("com1 1 1\nSimRunning\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}\n",
                   "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}\n",
                   "{\"line\":3,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"stopped\"}\n",
                   "{\"line\":4,\"command\":\"com1\",\"sent\":true,\"code\":0}\n",
                   "{\"line\":5,\"command\":\"SimRunning\",\"sent\":true,\"code\":5,\"sim\":\"state 4\"}\n"}));
  // Still 3: once a state is known, SimRunning answers from it without waiting.
  EXPECT_EQ(fake().probe_sleeps, 3u);
}

TEST_F(SessionTest, SimRunningWithoutAnswerWaitsTheWindowEachTimeUntilOneComes) {
  Feed("SimRunning\nSimRunning\n");
  // The first waits the window out; the second takes what came, then waits
  // the window again: 2000 dispatches each.
  Lines expected = {kOpen, "Subscribe 0 sim"};
  // The window is 2000 turns of 1 ms. The second command adds the dispatch that precedes every
  // command on an open connection, which makes 4001, and there is no second Subscribe.
  expected.insert(expected.end(), 2000 + 1 + 2000, kDispatch);
  EXPECT_EQ(TakeCalls(), expected);
  EXPECT_EQ(clock_.now(), 1000u + 2 * 2000u);
  // A quit record answers as a stopped simulation.
  HandAt(0, {MakeRecord(3)});
  // "stopped" after a quit has the same code 1 as "no answer"; only the "sim" text tells them
  // apart.
  Feed("SimRunning\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"no answer\"}\n",
                   "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"no answer\"}\n",
                   "{\"line\":3,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"stopped\"}\n"}));
}

TEST_F(SessionTest, RefusedSubscriptionAnswersZeroAndIsAskedAgainNextTime) {
  // A refused subscription is answered at once, with no wait for a state that cannot come. It must
  // not be remembered as done, or the second SimRunning would wait in vain.
  fake().subscribe_result = E_FAIL;
  Feed("SimRunning\n");
  fake().subscribe_result = S_OK;
  // The second command dispatches once before it subscribes and once in its wait, so the state
  // belongs in slot 1, after the new subscription.
  HandAt(1, {EventRecord(0, 1)});
  Feed("SimRunning\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"SimRunning\",\"sent\":false,\"code\":0,"
                   "\"error\":\"subscription refused\"}\n",
                   "{\"line\":2,\"command\":\"SimRunning\",\"sent\":true,\"code\":2,\"sim\":\"running\"}\n"}));
  // The first of the two dispatches in a row follows the refused call; it finds the connection
  // alive, so no Close appears. The other is the usual one before the next command.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Subscribe 0 sim", kDispatch, kDispatch, "Subscribe 0 sim", kDispatch}));
}

TEST_F(SessionTest, LostConnectionIsClosedAndTheNextCommandOpensAgainAndMapsAgain) {
  fake().dispatch_script = {{EventRecord(0, 1)}};
  Feed("com1 11830 118.30\nSimRunning\n");
  TakeCalls();
  // The test never sets this back, yet the dispatches after the new open run without a Close, so
  // the loss ends in the fake once the session has closed and opened again.
  fake().connection_lost = true;
  Feed("com1 12150 121.50\n");
  // Subscribed again on the new connection, and its state asked afresh.
  HandAt(1, {EventRecord(0, 0)});
  Feed("SimRunning\n");
  // The dispatch before the command finds the connection lost.
  EXPECT_EQ(TakeCalls(),
            (Lines{kDispatch, "Close ", kOpen, "Map 1 COM_RADIO_SET", "Transmit 0 1 0x12150 1 0x10",
                   "Text 0x101 5.0 0 26 'Tuning COM 1 to 121.50...\\0'", kDispatch, "Subscribe 0 sim", kDispatch}));
  const Lines answers = TakeAnswers();
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[2], "{\"line\":3,\"command\":\"com1\",\"sent\":true,\"code\":0}\n");
  // "stopped" comes from the 0 handed over on the new connection. "running" would mean that the
  // state of the lost connection was still in use.
  EXPECT_EQ(answers[3], "{\"line\":4,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"stopped\"}\n");
}

TEST_F(SessionTest, EndForgetsTheConnectionAsALostOneIsForgotten) {
  fake().dispatch_script = {{EventRecord(0, 1)}};
  Feed("com1 11830 118.30\nSimRunning\n");
  // Ends while com1 is mapped and the simulator state was asked for, so anything the session
  // failed to forget would show as a missing Map or Subscribe below.
  session_.End();
  TakeCalls();
  // Used again after its end: a new connection, so everything is asked anew.
  HandAt(1, {EventRecord(0, 0)});
  // com1 opens the connection and so does not dispatch. The slots counted above are both
  // SimRunning's: 0 before it subscribes, 1 in its wait.
  Feed("com1 12150 121.50\nSimRunning\n");
  EXPECT_EQ(TakeCalls(),
            (Lines{kOpen, "Map 1 COM_RADIO_SET", "Transmit 0 1 0x12150 1 0x10",
                   "Text 0x101 5.0 0 26 'Tuning COM 1 to 121.50...\\0'", kDispatch, "Subscribe 0 sim", kDispatch}));
  EXPECT_EQ(TakeAnswers().back(),
            "{\"line\":4,\"command\":\"SimRunning\",\"sent\":true,\"code\":1,\"sim\":\"stopped\"}\n");
}

// Ids from 11 up stay clear of 0, the subscription, and of 1 to 10, the fixed ids of the radio and
// course commands. An Event shows no text in the simulator, and a missing value is sent as 0.
TEST_F(SessionTest, EventMapsEachNameOncePerConnectionWithIdsFromEleven) {
  Feed(
      "Event COM_RADIO_SET 0x11830\n"
      "Event VOR1_SET 270\n"
      "Event COM_RADIO_SET 0x12150\n"
      "com1 11830 118.30\n"
      "Event VOR1_SET -5\n"
      "Event AP_MASTER\n");
  EXPECT_EQ(TakeCalls(),
            (Lines{kOpen, "Map 11 COM_RADIO_SET", "Transmit 0 11 0x11830 1 0x10", kDispatch, "Map 12 VOR1_SET",
                   "Transmit 0 12 0x10E 1 0x10", kDispatch, "Transmit 0 11 0x12150 1 0x10",
                   // A row keeps its own id, also for a name an Event mapped.
                   kDispatch, "Map 1 COM_RADIO_SET", "Transmit 0 1 0x11830 1 0x10",
                   "Text 0x101 5.0 0 26 'Tuning COM 1 to 118.30...\\0'", kDispatch, "Transmit 0 12 0xFFFFFFFB 1 0x10",
                   kDispatch, "Map 13 AP_MASTER", "Transmit 0 13 0x0 1 0x10"}));
  const Lines answers = TakeAnswers();
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0], "{\"line\":1,\"command\":\"Event\",\"sent\":true,\"code\":0}\n");
  EXPECT_EQ(answers[5], "{\"line\":6,\"command\":\"Event\",\"sent\":true,\"code\":0}\n");
  EXPECT_EQ(clock_.now(), 1000u);

  // A new connection maps again, from 11.
  fake().connection_lost = true;
  // VOR1_SET had id 12 before the loss and gets 11 now, because numbering starts over with the
  // connection.
  Feed("Event VOR1_SET 90\n");
  // The dispatch before the command finds the connection lost.
  EXPECT_EQ(TakeCalls(), (Lines{kDispatch, "Close ", kOpen, "Map 11 VOR1_SET", "Transmit 0 11 0x5A 1 0x10"}));
}

// Arguments are checked before the connection is opened, so a faulty line costs no open. Code 2
// stands for such a refusal, against 1 for a failed connection or send.
TEST_F(SessionTest, EventArgumentsRefusedOpenNothingAndAnswerTwo) {
  Feed("Event \"COM RADIO\"\nEvent COM_RADIO_SET 118.30\nEvent\n");
  EXPECT_TRUE(TakeCalls().empty());
  // Shared by two lines: a name with a blank in it and a missing name break the same rule.
  const std::string name_rule =
      "\"sent\":false,\"code\":2,\"error\":\"line refused: event name must be 1 to 255 bytes of printable ASCII "
      "without blanks\"}\n";
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"Event\"," + name_rule,
                   "{\"line\":2,\"command\":\"Event\",\"sent\":false,\"code\":2,\"error\":\"line refused: event "
                   "value must be a decimal number from -2147483648 to 4294967295 or 0x and 1 to 8 hexadecimal "
                   "digits\"}\n",
                   "{\"line\":3,\"command\":\"Event\"," + name_rule}));
}

TEST_F(SessionTest, EventAfterAThousandNamesRefusesANewNameButKeepsTheMappedOnes) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "Event E" + std::to_string(i) + "\n";
  Feed(input);
  const Lines first = TakeAnswers();
  ASSERT_EQ(first.size(), 1000u);
  // Every answer carries its own line number, so the first one may appear only once among the
  // thousand.
  EXPECT_EQ(std::count(first.begin(), first.end(), first[0]), 1);
  const Lines calls = TakeCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Map ", 0) == 0; }),
            1000);
  // The last line ends in a Map and a Transmit, so the Map is second from the end. E0 got 11,
  // which makes E999 11 + 999 = 1010.
  EXPECT_EQ(calls[calls.size() - 2], "Map 1010 E999");
  // E1000 leaves only its dispatch, with neither Map nor Transmit. The limit counts names, not
  // uses, so E0 and E999 still go out under their old ids.
  Feed("Event E1000\nEvent E0 7\nEvent E999 8\n");
  EXPECT_EQ(TakeCalls(),
            (Lines{kDispatch, kDispatch, "Transmit 0 11 0x7 1 0x10", kDispatch, "Transmit 0 1010 0x8 1 0x10"}));
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1001,\"command\":\"Event\",\"sent\":false,\"code\":2,\"error\":\"event name "
                   "refused: 1000 names are mapped on this connection already\"}\n",
                   "{\"line\":1002,\"command\":\"Event\",\"sent\":true,\"code\":0}\n",
                   "{\"line\":1003,\"command\":\"Event\",\"sent\":true,\"code\":0}\n"}));
}

TEST_F(SessionTest, EventWithoutConnectionOrWithFailingOperationsAnswersOne) {
  fake().open_result = E_FAIL;
  Feed("Event COM_RADIO_SET 1\n");
  fake().open_result = S_OK;
  fake().send_result = E_FAIL;
  // The open succeeds now but the Map is refused, so nothing is transmitted. The connection stays,
  // and the third line uses it without a new open.
  Feed("Event COM_RADIO_SET 1\n");
  fake().send_result = S_OK;
  Feed("Event COM_RADIO_SET 1\n");
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"Event\",\"sent\":false,\"code\":1,\"error\":\"no connection\"}\n",
                   "{\"line\":2,\"command\":\"Event\",\"sent\":false,\"code\":1,"
                   "\"error\":\"refused by the connection\"}\n",
                   "{\"line\":3,\"command\":\"Event\",\"sent\":true,\"code\":0}\n"}));
  // The refused mapping's id is not given again: it may have reached the
  // simulator.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, kOpen, "Map 11 COM_RADIO_SET", kDispatch, kDispatch, "Map 12 COM_RADIO_SET",
                                "Transmit 0 12 0x1 1 0x10"}));
}

TEST_F(SessionTest, WithoutASimulatorEachCommandTriesOneOpen) {
  fake().open_result = E_FAIL;
  Feed("com1 11830 118.30\nSimRunning\n");
  // One open for each command and no retry within it; the next command is the next try.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, kOpen}));
  EXPECT_EQ(TakeAnswers(),
            (Lines{"{\"line\":1,\"command\":\"com1\",\"sent\":false,\"code\":0,\"error\":\"no connection\"}\n",
                   "{\"line\":2,\"command\":\"SimRunning\",\"sent\":false,\"code\":0,\"error\":\"no connection\"}\n"}));
  // Neither the idle step nor End opens a connection, and with none open there is nothing to
  // dispatch on or to close.
  session_.Idle();
  session_.End();
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(SessionTest, SendsFailingOnALiveConnectionAreReportedAndTheConnectionKept) {
  fake().send_result = E_FAIL;
  Feed("com1 11830 118.30\n");
  fake().send_result = S_OK;
  Feed("com1 11830 118.30\n");
  EXPECT_EQ(TakeAnswers(), (Lines{"{\"line\":1,\"command\":\"com1\",\"sent\":false,\"code\":0,"
                                  "\"error\":\"refused by the connection\"}\n",
                                  "{\"line\":2,\"command\":\"com1\",\"sent\":true,\"code\":0}\n"}));
  // The refused mapping is asked again; the connection is the same.
  const Lines calls = TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kOpen), 1);
  // com1 keeps its fixed id 1 when it is mapped again, unlike an Event, which takes a new id after
  // a refusal. A mapping counts as made only when the call succeeded.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Map 1 COM_RADIO_SET"), 2);
}

TEST_F(SessionTest, IdleDispatchClosesALostConnectionAndTheNextCommandOpensAgain) {
  Feed("Message a\n");
  session_.Idle();
  EXPECT_TRUE(session_.connected());
  fake().connection_lost = true;
  // The loss is noticed by the dispatch itself, so the idle step closes the connection without
  // waiting for a command.
  session_.Idle();
  EXPECT_FALSE(session_.connected());
  Feed("Message b\n");
  // The two dispatches are the idle steps'. "Message b" adds none, since it opens the connection
  // itself.
  EXPECT_EQ(TakeCalls(), (Lines{kOpen, "Text 0x101 5.0 0 2 'a\\0'", kDispatch, kDispatch, "Close ", kOpen,
                                "Text 0x101 5.0 0 2 'b\\0'"}));
  EXPECT_EQ(TakeAnswers().back(), "{\"line\":2,\"command\":\"Message\",\"sent\":true,\"code\":0}\n");
}

}  // namespace
