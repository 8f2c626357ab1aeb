// Every command row carried out by the one-command run and by a session line,
// against the recorder: the same calls (but for what each mode adds: the
// Open, the 5000 ms wait and the close of the one-command run, the session's
// dispatch before a later command and its skipping of a mapping made
// already) and the same code, the session's answer "code" being the
// one-command run's exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/input_lines.h"
#include "frontend/one_command.h"
#include "frontend/session.h"
#include "tests/support/fake_halyard.h"

namespace {

using Calls = std::vector<std::string>;
using Script = std::vector<std::vector<std::vector<uint8_t>>>;

struct ModeCase {
  const char* name;
  std::vector<std::string> words;
  Script script;  // records per dispatch call, counted from the command's first
  HRESULT subscribe_result;
  HRESULT send_result;
  int code;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Without what one mode adds around a command.
Calls Core(Calls calls, bool without_maps) {
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [without_maps](const std::string& c) {
                               return StartsWith(c, "Open ") || c == "Close " || c == "Sleep 5000" ||
                                      StartsWith(c, "Dispatch ") || (without_maps && StartsWith(c, "Map "));
                             }),
              calls.end());
  return calls;
}

void Prepare(const ModeCase& c) {
  FakeHalyard& fake = FakeHalyard::Current();
  fake.Reset();
  fake.subscribe_result = c.subscribe_result;
  fake.send_result = c.send_result;
  fake.dispatch_script = c.script;
}

struct ModeRun {
  int code;
  Calls calls;
};

ModeRun OneCommand(const ModeCase& c) {
  Prepare(c);
  std::vector<std::string> args = {"p"};
  args.insert(args.end(), c.words.begin(), c.words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  FakeClock clock;
  const int code = RunCommand(static_cast<int>(args.size()), argv.data(), FakeOps(), clock);
  return {code, FakeHalyard::Current().calls};
}

// The words as one session line, each quoted.
InputLine LineOf(const std::vector<std::string>& words, uint64_t number) {
  InputLine line;
  line.number = number;
  for (const std::string& w : words) line.text += (line.text.empty() ? "\"" : " \"") + w + "\"";
  return line;
}

int CodeOf(const std::string& answer) {
  const size_t at = answer.find("\"code\":");
  return at == std::string::npos ? -1000 : std::stoi(answer.substr(at + 7));
}

class BothModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BothModes, SameCallsAndSameCode) {
  const ModeCase& c = GetParam();
  const ModeRun one = OneCommand(c);
  EXPECT_EQ(one.code, c.code);

  Prepare(c);
  FakeClock clock;
  std::vector<std::string> answers;
  Session session(FakeOps(), clock, [&answers](const std::string& a) { answers.push_back(a); });
  session.Line(LineOf(c.words, 1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(CodeOf(answers[0]), one.code) << answers[0];
  EXPECT_EQ(Core(FakeHalyard::Current().calls, false), Core(one.calls, false));

  // Again over the same connection: mapped already, so only the mapping is
  // left out. (SimRunning is asked once per connection and answers from the
  // state: see the session's own tests.)
  if (c.words[0] == "SimRunning") return;
  FakeHalyard::Current().calls.clear();
  session.Line(LineOf(c.words, 2));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(CodeOf(answers[1]), one.code) << answers[1];
  EXPECT_EQ(Core(FakeHalyard::Current().calls, true), Core(one.calls, true));
}

const HRESULT kFail = static_cast<HRESULT>(0x80004005u);

// clang-format off
const ModeCase kCases[] = {
  {"SimRunningEvent", {"SimRunning"}, {{EventRecord(0, 1)}}, S_OK, S_OK, 2},
  {"SimRunningStateZero", {"SimRunning"}, {{EventRecord(0, 0)}}, S_OK, S_OK, 1},
  {"SimRunningLaterTurn", {"SimRunning"}, {{}, {}, {EventRecord(0, 5)}}, S_OK, S_OK, 6},
  {"SimRunningQuit", {"SimRunning"}, {{MakeRecord(3)}}, S_OK, S_OK, 1},
  {"SimRunningEventThenQuitInOneDispatch", {"SimRunning"}, {{EventRecord(0, 1), MakeRecord(3)}}, S_OK, S_OK, 2},
  {"SimRunningQuitThenEventInOneDispatch", {"SimRunning"}, {{MakeRecord(3), EventRecord(0, 1)}}, S_OK, S_OK, 2},
  {"SimRunningOtherEventsOnly", {"SimRunning"}, {{EventRecord(11, 3), EventRecord(1, 1)}}, S_OK, S_OK, 1},
  {"SimRunningNoAnswer", {"SimRunning"}, {}, S_OK, S_OK, 1},
  {"SimRunningSubscriptionRefused", {"SimRunning"}, {{EventRecord(0, 1)}}, kFail, S_OK, 0},
  {"SimRunningExtraWords", {"SimRunning", "x", "y"}, {{EventRecord(0, 1)}}, S_OK, S_OK, 2},
  {"LoadFlight", {"LoadFlight", "C:\\Flights\\a b.flt"}, {}, S_OK, S_OK, 0},
  {"LoadFlightMissingPath", {"LoadFlight"}, {}, S_OK, S_OK, 0},
  {"LoadFlightPlan", {"LoadFlightPlan", "C:\\Plans\\b.pln"}, {}, S_OK, S_OK, 0},
  {"Message", {"Message", "Hello there"}, {}, S_OK, S_OK, 0},
  {"MessageMissingText", {"Message"}, {}, S_OK, S_OK, 0},
  {"Vor1", {"vor1", "270"}, {}, S_OK, S_OK, 0},
  {"Vor2Negative", {"vor2", "-5"}, {}, S_OK, S_OK, 0},
  {"Vor1MissingCourse", {"vor1"}, {}, S_OK, S_OK, 0},
  {"Com1", {"com1", "11830", "118.30"}, {}, S_OK, S_OK, 0},
  {"Com2", {"com2", "12345", "123.45"}, {}, S_OK, S_OK, 0},
  {"Com3", {"com3", "13000", "130.00"}, {}, S_OK, S_OK, 0},
  {"Com4", {"com4", "13100", "131.00"}, {}, S_OK, S_OK, 0},
  {"Nav1", {"nav1", "10850", "108.50"}, {}, S_OK, S_OK, 0},
  {"Nav2", {"nav2", "10900", "109.00"}, {}, S_OK, S_OK, 0},
  {"Nav3", {"nav3", "11000", "110.00"}, {}, S_OK, S_OK, 0},
  {"Nav4", {"nav4", "11100", "111.00"}, {}, S_OK, S_OK, 0},
  {"Com1MissingBoth", {"com1"}, {}, S_OK, S_OK, 0},
  {"Nav4MissingShown", {"nav4", "11010"}, {}, S_OK, S_OK, 0},
  {"Com1SendsFail", {"com1", "11830", "118.30"}, {}, S_OK, kFail, 0},
  {"UnknownWord", {"Autopilot", "1830"}, {}, S_OK, S_OK, 0},
  {"UnknownWordAlone", {"com10"}, {}, S_OK, S_OK, 0},
  {"Event", {"Event", "COM_RADIO_SET", "0x11830"}, {}, S_OK, S_OK, 0},
  {"EventNameOnly", {"Event", "AP_MASTER"}, {}, S_OK, S_OK, 0},
  {"EventNegative", {"Event", "VOR1_SET", "-5"}, {}, S_OK, S_OK, 0},
  {"EventNameRefused", {"Event", "AP MASTER"}, {}, S_OK, S_OK, 2},
  {"EventNameMissing", {"Event"}, {}, S_OK, S_OK, 2},
  {"EventValueRefused", {"Event", "VOR1_SET", "270.5"}, {}, S_OK, S_OK, 2},
  {"EventOperationsFail", {"Event", "VOR1_SET", "1"}, {}, S_OK, kFail, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryRow, BothModes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModeCase>& p) { return std::string(p.param.name); });

}  // namespace
