// One run of the front end per case, against the recording operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/one_command.h"
#include "tests/support/fake_halyard.h"

namespace {

using Calls = std::vector<std::string>;

const std::string kOpen = "Open Brindlewave window=0 message=0 event=0 section=0";
// The wait is recorded in the same list as the operations, so its place before the close is tested
// too. The blank that ends "Close " is part of the recorded line, and the comparison is exact.
const std::string kWaitAndClose[] = {"Sleep 5000", "Close "};

struct RunResult {
  int exit_code;
  Calls calls;
};

// Runs the front end once, with args[0] as the program's name. The words come by value because
// argv needs writable characters, and its pointers go into these strings, so the vector must not
// change until the run is over. An empty string still gives a valid pointer, to its terminating
// zero, so an empty argument differs from a missing one.
RunResult RunWords(std::vector<std::string> args) {
  FakeHalyard::Current().Reset();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  FakeClock clock;
  int code = RunCommand(static_cast<int>(args.size()), argv.data(), FakeOps(), clock);
  return {code, FakeHalyard::Current().calls};
}

// Open, the row's calls, the text, the wait, the close.
Calls Expected(const Calls& row_and_text) {
  Calls c = {kOpen};
  c.insert(c.end(), row_and_text.begin(), row_and_text.end());
  c.insert(c.end(), std::begin(kWaitAndClose), std::end(kWaitAndClose));
  return c;
}

// row_and_text holds just what differs between rows; Expected puts the open before it and the wait
// and close after it.
struct RowCase {
  const char* name;
  std::vector<std::string> args;
  Calls row_and_text;
};

class CommandRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(CommandRows, CallsTheRowsOperationsShowsTheTextWaitsAndCloses) {
  const RowCase& c = GetParam();
  RunResult r = RunWords(c.args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.calls, Expected(c.row_and_text));
}

// The number before a quoted text is its length with the terminating zero: 'Tuning COM 1 to
// 118.30...' has 25 characters and gives 26. A course goes out as an integer, 270 as 0x10E and -5
// as 0xFFFFFFFB; a leading blank and a tail are dropped, so ' 12abc' gives 0xC. A radio value
// packs one character per hex digit, 11830 as 0x11830. In 1.5 the '.' counts as 46 - 48 = -2: 1 *
// 16 - 2 = 14, then 14 * 16 + 5 = 229, which is 0xE5.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, CommandRows,
    ::testing::Values(
        RowCase{
            "LoadFlight",
            {"p", "LoadFlight", "C:\\Flights\\a b.flt"},
            {"FlightLoad C:\\Flights\\a b.flt", "Text 0x101 5.0 0 38 'Loading flight C:\\Flights\\a b.flt ...\\0'"}},
        RowCase{"LoadFlightPlan",
                {"p", "LoadFlightPlan", "x.pln"},
                {"FlightPlanLoad x.pln", "Text 0x101 5.0 0 24 'Flightplan x.pln loaded\\0'"}},
        RowCase{"Message", {"p", "Message", "Hello  there "}, {"Text 0x101 5.0 0 14 'Hello  there \\0'"}},
        RowCase{"MessageEmpty", {"p", "Message", ""}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"Vor1",
                {"p", "vor1", "270"},
                {"Map 5 VOR1_SET", "Transmit 0 5 0x10E 1 0x10",
                 "Text 0x101 5.0 0 35 'Course on VOR 1 will be set to 270\\0'"}},
        RowCase{"Vor2Negative",
                {"p", "vor2", "-5"},
                {"Map 6 VOR2_SET", "Transmit 0 6 0xFFFFFFFB 1 0x10",
                 "Text 0x101 5.0 0 34 'Course on VOR 2 will be set to -5\\0'"}},
        RowCase{"Vor1LeadingBlankAndTail",
                {"p", "vor1", " 12abc"},
                {"Map 5 VOR1_SET", "Transmit 0 5 0xC 1 0x10",
                 "Text 0x101 5.0 0 38 'Course on VOR 1 will be set to  12abc\\0'"}},
        RowCase{"Vor2NotANumber",
                {"p", "vor2", "north"},
                {"Map 6 VOR2_SET", "Transmit 0 6 0x0 1 0x10",
                 "Text 0x101 5.0 0 37 'Course on VOR 2 will be set to north\\0'"}},
        RowCase{"Com1",
                {"p", "com1", "11830", "118.30"},
                {"Map 1 COM_RADIO_SET", "Transmit 0 1 0x11830 1 0x10",
                 "Text 0x101 5.0 0 26 'Tuning COM 1 to 118.30...\\0'"}},
        RowCase{"Com2",
                {"p", "com2", "345", "x"},
                {"Map 2 COM_STBY_RADIO_SET", "Transmit 0 2 0x345 1 0x10",
                 "Text 0x101 5.0 0 29 'Tuning COM 1 standby to x...\\0'"}},
        RowCase{"Com3",
                {"p", "com3", "1", "a"},
                {"Map 3 COM2_RADIO_SET", "Transmit 0 3 0x1 1 0x10", "Text 0x101 5.0 0 21 'Tuning COM 2 to a...\\0'"}},
        RowCase{"Com4",
                {"p", "com4", "2", "b"},
                {"Map 4 COM2_STBY_RADIO_SET", "Transmit 0 4 0x2 1 0x10",
                 "Text 0x101 5.0 0 29 'Tuning COM 2 standby to b...\\0'"}},
        RowCase{"Nav1",
                {"p", "nav1", "11010", "110.10"},
                {"Map 7 NAV1_RADIO_SET", "Transmit 0 7 0x11010 1 0x10",
                 "Text 0x101 5.0 0 26 'Tuning NAV 1 to 110.10...\\0'"}},
        RowCase{"Nav2",
                {"p", "nav2", "3", "c"},
                {"Map 8 NAV1_STBY_SET", "Transmit 0 8 0x3 1 0x10",
                 "Text 0x101 5.0 0 29 'Tuning NAV 1 standby to c...\\0'"}},
        RowCase{"Nav3",
                {"p", "nav3", "4", "d"},
                {"Map 9 NAV2_RADIO_SET", "Transmit 0 9 0x4 1 0x10", "Text 0x101 5.0 0 21 'Tuning NAV 2 to d...\\0'"}},
        RowCase{"Nav4",
                {"p", "nav4", "5", "e"},
                {"Map 10 NAV2_STBY_SET", "Transmit 0 10 0x5 1 0x10",
                 "Text 0x101 5.0 0 29 'Tuning NAV 2 standby to e...\\0'"}},
        // A radio row transmits what argument 2 gives and shows argument 3; nothing compares them.
        RowCase{"Com1ValueFromArgTwoTextFromArgThree",
                {"p", "com1", "1.5", "999"},
                {"Map 1 COM_RADIO_SET", "Transmit 0 1 0xE5 1 0x10", "Text 0x101 5.0 0 23 'Tuning COM 1 to 999...\\0'"}},
        // Unrecognised words, including case variants: only the empty text.
        RowCase{"LowerCaseLoadflight", {"p", "loadflight", "x"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"UpperCaseVor1", {"p", "VOR1", "270"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"MixedCaseCom1", {"p", "Com1", "11830", "118.30"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"LowerCaseSimrunning", {"p", "simrunning"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"Prefix", {"p", "com"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{"TooLong", {"p", "com10", "1", "2"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        // Missing arguments are taken as empty strings.
        RowCase{"LoadFlightMissingPath",
                {"p", "LoadFlight"},
                {"FlightLoad ", "Text 0x101 5.0 0 20 'Loading flight  ...\\0'"}},
        RowCase{"MessageMissingText", {"p", "Message"}, {"Text 0x101 5.0 0 1 '\\0'"}},
        RowCase{
            "Vor1MissingCourse",
            {"p", "vor1"},
            {"Map 5 VOR1_SET", "Transmit 0 5 0x0 1 0x10", "Text 0x101 5.0 0 32 'Course on VOR 1 will be set to \\0'"}},
        RowCase{"Com1MissingBoth",
                {"p", "com1"},
                {"Map 1 COM_RADIO_SET", "Transmit 0 1 0x0 1 0x10", "Text 0x101 5.0 0 20 'Tuning COM 1 to ...\\0'"}},
        RowCase{"Nav4MissingShownFrequency",
                {"p", "nav4", "11010"},
                {"Map 10 NAV2_STBY_SET", "Transmit 0 10 0x11010 1 0x10",
                 "Text 0x101 5.0 0 28 'Tuning NAV 2 standby to ...\\0'"}}),
    [](const ::testing::TestParamInfo<RowCase>& p) { return std::string(p.param.name); });

// The count includes the program's name; 1, 5 and 6 lie on both sides of the range. The empty list
// also shows that nothing was waited for.
TEST(ArgumentCount, OutsideTwoToFourEndsWithZeroWithoutOpening) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"p"}, {"p", "com1", "1", "2", "3"}, {"p", "Message", "a", "b", "c", "d"}}) {
    RunResult r = RunWords(args);
    EXPECT_EQ(r.exit_code, 0) << args.size();
    EXPECT_TRUE(r.calls.empty()) << args.size();
  }
}

// The count must be looked at before the vector: with a null argv, reading even the first word
// would crash. RunWords cannot make this case, since its vector holds at least the closing null
// and so has an address.
TEST(ArgumentCount, NoArgumentVectorAtAll) {
  FakeHalyard::Current().Reset();
  FakeClock clock;
  EXPECT_EQ(RunCommand(0, nullptr, FakeOps(), clock), 0);
  EXPECT_TRUE(FakeHalyard::Current().calls.empty());
}

TEST(Open, FailureEndsWithZeroAndCallsNothingElse) {
  for (HRESULT failure : {static_cast<HRESULT>(0x80004005u), static_cast<HRESULT>(0x80070057u)}) {
    FakeHalyard::Current().Reset();
    FakeHalyard::Current().open_result = failure;
    // The run is written out because RunWords begins with its own Reset, which leaves no place to
    // set open_result between that and the run. Each word is a named string that outlives the
    // call, since argv points into it.
    std::string a0 = "p", a1 = "com1", a2 = "11830", a3 = "118.30";
    char* argv[] = {&a0[0], &a1[0], &a2[0], &a3[0], nullptr};
    FakeClock clock;
    EXPECT_EQ(RunCommand(4, argv, FakeOps(), clock), 0);
    EXPECT_EQ(FakeHalyard::Current().calls, Calls{kOpen});
    EXPECT_EQ(clock.now(), 1000u) << "no wait after a failed open";
  }
}

// An HRESULT is a failure only when it is negative. A comparison with S_OK would take the 1 for a
// failure and stop after the open, so the full list is expected here.
TEST(Open, PositiveNonZeroResultCountsAsSuccess) {
  FakeHalyard::Current().Reset();
  FakeHalyard::Current().open_result = 1;  // S_FALSE
  std::string a0 = "p", a1 = "Message", a2 = "m";
  char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
  FakeClock clock;
  EXPECT_EQ(RunCommand(3, argv, FakeOps(), clock), 0);
  EXPECT_EQ(FakeHalyard::Current().calls, Expected({"Text 0x101 5.0 0 2 'm\\0'"}));
}

}  // namespace

namespace {

// Event NAME [VALUE]: maps client event 11 to NAME, transmits VALUE and
// closes at once (no text, no wait). Refused arguments open nothing (2); no
// connection or a failed operation gives 1.
struct EventCase {
  const char* name;
  std::vector<std::string> args;
  HRESULT open_result;
  // Given back by the calls after the open. In OperationsFail the mapping already fails, so no
  // Transmit follows, but the open connection is still closed.
  HRESULT send_result;
  int exit_code;
  Calls calls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EventCase's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class EventCommand : public ::testing::TestWithParam<EventCase> {};

// Event reads its value more strictly than the course rows: 118.30 and an empty string are
// refused, where vor1 takes ' 12abc' as 12. A missing value is not an empty one: it transmits 0.
// Hex with a 0x prefix is accepted.
TEST_P(EventCommand, CallsAndExitCode) {
  const EventCase& c = GetParam();
  FakeHalyard::Current().Reset();
  FakeHalyard::Current().open_result = c.open_result;
  FakeHalyard::Current().send_result = c.send_result;
  std::vector<std::string> args = c.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  FakeClock clock;
  EXPECT_EQ(RunCommand(static_cast<int>(args.size()), argv.data(), FakeOps(), clock), c.exit_code);
  EXPECT_EQ(FakeHalyard::Current().calls, c.calls);
  // The expected clock follows from the expected calls: it starts at 1000, and a list with the
  // 5000 ms wait brings it to 6000. In this table that is the unknown word "event", which gets the
  // empty text.
  const bool waits = std::find(c.calls.begin(), c.calls.end(), "Sleep 5000") != c.calls.end();
  EXPECT_EQ(clock.now(), waits ? 6000u : 1000u) << "Event waits for no text";
}

const HRESULT kFailed = static_cast<HRESULT>(0x80004005u);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Runs, EventCommand,
    ::testing::Values(
        EventCase{"NameOnly", {"p", "Event", "COM_RADIO_SET"}, S_OK, S_OK, 0,
                  {kOpen, "Map 11 COM_RADIO_SET", "Transmit 0 11 0x0 1 0x10", "Close "}},
        EventCase{"HexValue", {"p", "Event", "COM_RADIO_SET", "0x11830"}, S_OK, S_OK, 0,
                  {kOpen, "Map 11 COM_RADIO_SET", "Transmit 0 11 0x11830 1 0x10", "Close "}},
        EventCase{"NegativeValue", {"p", "Event", "VOR1_SET", "-5"}, S_OK, S_OK, 0,
                  {kOpen, "Map 11 VOR1_SET", "Transmit 0 11 0xFFFFFFFB 1 0x10", "Close "}},
        EventCase{"NameRefused", {"p", "Event", "COM RADIO"}, S_OK, S_OK, 2, {}},
        EventCase{"NameMissing", {"p", "Event"}, S_OK, S_OK, 2, {}},
        EventCase{"ValueRefused", {"p", "Event", "COM_RADIO_SET", "118.30"}, S_OK, S_OK, 2, {}},
        EventCase{"ValueEmpty", {"p", "Event", "COM_RADIO_SET", ""}, S_OK, S_OK, 2, {}},
        EventCase{"NoConnection", {"p", "Event", "COM_RADIO_SET", "1"}, kFailed, S_OK, 1, {kOpen}},
        // A mapping the connection refused: nothing is transmitted on it.
        EventCase{"OperationsFail", {"p", "Event", "COM_RADIO_SET", "1"}, S_OK, kFailed, 1,
                  {kOpen, "Map 11 COM_RADIO_SET", "Close "}},
        // Words are compared exactly: another case is an unknown word.
        EventCase{"LowerCaseIsUnknown", {"p", "event", "COM_RADIO_SET"}, S_OK, S_OK, 0,
                  {kOpen, "Text 0x101 5.0 0 1 '\\0'", "Sleep 5000", "Close "}}),
    [](const ::testing::TestParamInfo<EventCase>& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace

namespace {

// WaitFor and Watch in one command: subscribe, listen, close; no text.
TEST(ListenCommands, WaitForEndsWhenTheEventComesAndClosesWithoutAText) {
  FakeHalyard::Current().Reset();
  FakeHalyard::Current().send_result = S_OK;
  // The event comes with the third dispatch call, after two turns of 100 ms.
  FakeHalyard::Current().dispatch_script.resize(3);
  // Index 2 is the third call; the two empty entries before it deliver nothing. The event carries
  // 11, the number the subscription was made with. The MakeRecord(3) ahead of it in the same batch
  // does not keep the event from ending the wait with 0.
  FakeHalyard::Current().dispatch_script[2] = {MakeRecord(3), EventRecord(11, 1)};
  std::vector<std::string> args = {"prog", "WaitFor", "FlightLoaded", "1000"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  FakeClock clock;
  EXPECT_EQ(RunCommand(4, argv.data(), FakeOps(), clock), 0);
  // Each turn dispatches first and sleeps after, so the third dispatch has no sleep behind it: the
  // event ends the loop at once, 200 ms into the limit of 1000.
  EXPECT_EQ(FakeHalyard::Current().calls, (Calls{kOpen, "Subscribe 11 FlightLoaded", "Dispatch context", "Sleep 100",
                                                 "Dispatch context", "Sleep 100", "Dispatch context", "Close "}));
}

// 1 stands for an event that did not come, whether time ran out, the open failed or the connection
// was lost; 2 stands for refused arguments. Watch ends with 1 too when its connection goes.
TEST(ListenCommands, WaitForExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    HRESULT open_result;
    bool lost;
    int code;
  };
  // The time has bounds: 0 is refused, and so is 86400001, one more than the 24 * 60 * 60 * 1000
  // milliseconds of a day. Watch takes a name alone, so a time after it is refused as well.
  const Case cases[] = {
      {"time runs out", {"prog", "WaitFor", "A", "250"}, S_OK, false, 1},
      {"no connection", {"prog", "WaitFor", "A"}, E_FAIL, false, 1},
      {"connection lost", {"prog", "WaitFor", "A"}, S_OK, true, 1},
      {"name refused", {"prog", "WaitFor", "bad name"}, S_OK, false, 2},
      {"time refused", {"prog", "WaitFor", "A", "0"}, S_OK, false, 2},
      {"time too long", {"prog", "WaitFor", "A", "86400001"}, S_OK, false, 2},
      {"watch with a time", {"prog", "Watch", "A", "5"}, S_OK, false, 2},
      {"watch until lost", {"prog", "Watch", "A"}, S_OK, true, 1},
      {"watch without connection", {"prog", "Watch", "A"}, E_FAIL, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHalyard::Current().Reset();
    FakeHalyard::Current().send_result = S_OK;
    FakeHalyard::Current().open_result = c.open_result;
    FakeHalyard::Current().connection_lost = false;
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    FakeClock clock;
    // A connection that is lost from the first dispatch on (Open clears the
    // fake's flag, so it is set by the dispatch script's first call).
    if (c.lost) FakeHalyard::Current().lost_at_dispatch = 1;
    EXPECT_EQ(RunCommand(static_cast<int>(args.size()), argv.data(), FakeOps(), clock), c.code);
    const Calls& calls = FakeHalyard::Current().calls;
    // Arguments are checked before the open, so a refused command leaves no call behind, not even
    // kOpen.
    if (c.code == 2) {
      EXPECT_TRUE(calls.empty());
    }
    if (c.open_result < 0) {
      EXPECT_EQ(calls, (Calls{kOpen}));
    }
    // The name is a C string, so it becomes a std::string to compare characters and not addresses.
    // 250 is no multiple of the 100 ms turn: the clock must stop at 1250, where three whole turns
    // would bring it to 1300.
    if (std::string(c.name) == "time runs out") {
      // Waited its 250 ms in turns, then closed.
      EXPECT_EQ(clock.now(), 1000u + 250u);
      EXPECT_EQ(calls.back(), "Close ");
    }
  }
}

}  // namespace
