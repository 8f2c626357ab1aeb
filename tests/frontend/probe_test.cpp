// The "SimRunning" probe: exit codes, the polling window and what it never calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/one_command.h"
#include "frontend/probe.h"
#include "tests/support/fake_halyard.h"

namespace {

using Record = std::vector<uint8_t>;
using Script = std::vector<std::vector<Record>>;

struct ProbeRun {
  int exit_code;
  std::vector<std::string> calls;
  unsigned dispatch_calls;
  uint32_t elapsed_ms;
};

// The script has one entry per dispatch call, each with the records that call delivers. The
// elapsed time is an unsigned difference, so it stays right when the clock wraps past zero.
ProbeRun RunProbeWith(const Script& script, HRESULT subscribe_result = S_OK, uint32_t start_tick = 1000,
                      std::vector<std::string> args = {"p", "SimRunning"}) {
  FakeHalyard& fake = FakeHalyard::Current();
  fake.Reset();
  fake.dispatch_script = script;
  fake.subscribe_result = subscribe_result;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  FakeClock clock(start_tick);
  int code = RunCommand(static_cast<int>(args.size()), argv.data(), FakeOps(), clock);
  return {code, fake.calls, fake.dispatch_calls, clock.now() - start_tick};
}

const std::vector<std::string> kProbeCalls = {"Open Brindlewave window=0 message=0 event=0 section=0",
                                              "Subscribe 0 sim", "Dispatch context"};

// The probe's calls when it dispatched `dispatches` times: each one is listed.
std::vector<std::string> ProbeCalls(unsigned dispatches) {
  std::vector<std::string> calls = {kProbeCalls[0], kProbeCalls[1]};
  calls.insert(calls.end(), dispatches, kProbeCalls[2]);
  return calls;
}

struct OutcomeCase {
  const char* name;
  Script script;
  int exit_code;
  unsigned dispatch_calls;  // 0: ran to the end of the window
};

class ProbeOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// The exit code is the event's data plus 1: 0 gives 1, 1 gives 2, 41 gives 42. A quit record and a
// window without an answer give 1 as well, the same as data 0.
TEST_P(ProbeOutcomes, ExitCodeAndWhenItStops) {
  const OutcomeCase& c = GetParam();
  ProbeRun r = RunProbeWith(c.script);
  EXPECT_EQ(r.exit_code, c.exit_code);
  // Turns of one dispatch and a 1 ms sleep until 2000 ms have passed, unless
  // an answer ends them; no text, no wait, no close.
  EXPECT_EQ(r.calls, ProbeCalls(c.dispatch_calls != 0 ? c.dispatch_calls : 2000u));
  if (c.dispatch_calls != 0) {
    EXPECT_EQ(r.dispatch_calls, c.dispatch_calls);
  } else {
    EXPECT_EQ(r.dispatch_calls, 2000u);
    EXPECT_EQ(r.elapsed_ms, 2000u);
  }
}

// The records of one call are handled to the last before the probe stops, so an event beats a quit
// in either order, and of two events the later one counts: 7 + 1 = 8. An event with another number
// or a record that is too short is passed over.
INSTANTIATE_TEST_SUITE_P(
    Records, ProbeOutcomes,
    ::testing::Values(
        OutcomeCase{"Running", {{EventRecord(0, 1)}}, 2, 1}, OutcomeCase{"Stopped", {{EventRecord(0, 0)}}, 1, 1},
        OutcomeCase{"LargeData", {{EventRecord(0, 41)}}, 42, 1}, OutcomeCase{"QuitRecord", {{MakeRecord(3)}}, 1, 1},
        OutcomeCase{"AnswerInThirdTurn", {{}, {}, {EventRecord(0, 1)}}, 2, 3},
        OutcomeCase{"QuitThenEventSameCall", {{MakeRecord(3), EventRecord(0, 1)}}, 2, 1},
        OutcomeCase{"EventThenQuitSameCall", {{EventRecord(0, 1), MakeRecord(3)}}, 2, 1},
        OutcomeCase{"LaterEventWins", {{EventRecord(0, 1), EventRecord(0, 7)}}, 8, 1},
        OutcomeCase{"OtherRecordsOnlyTimeOut", {{MakeRecord(2, {0, 0, 0}), EventRecord(5, 1), MakeRecord(9)}}, 1, 0},
        OutcomeCase{"ShortEventRecordIgnored", {{MakeRecord(4, {0, 0})}}, 1, 0},
        OutcomeCase{"NothingTimesOut", {}, 1, 0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& p) { return std::string(p.param.name); });

// The script holds an event that would give 2; ending with 0 and no dispatch shows that it was not
// looked at.
TEST(Probe, SubscriptionRefusedEndsWithZeroWithoutPolling) {
  ProbeRun r = RunProbeWith({{EventRecord(0, 1)}}, static_cast<HRESULT>(0x80004005u));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.dispatch_calls, 0u);
  EXPECT_EQ(r.calls, ProbeCalls(0));
}

// The clock starts 256 ms before it wraps. A deadline computed as start + 2000 would wrap to
// 0x6D0, below the start, and a plain comparison would end the window at once; 2000 dispatches
// show that it runs its full length.
TEST(Probe, WindowSurvivesATickCounterWrap) {
  ProbeRun r = RunProbeWith({}, S_OK, 0xFFFFFF00u);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.dispatch_calls, 2000u);
}

TEST(Probe, ExtraArgumentsAreIgnored) {
  ProbeRun r = RunProbeWith({{EventRecord(0, 1)}}, S_OK, 1000, {"p", "SimRunning", "x", "y"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.calls, kProbeCalls);
}

// A result kept by the probe from the first run would make the second end with 6 instead of the 1
// of an unanswered window.
TEST(Probe, StateDoesNotCarryOverBetweenRuns) {
  EXPECT_EQ(RunProbeWith({{EventRecord(0, 5)}}).exit_code, 6);
  EXPECT_EQ(RunProbeWith({}).exit_code, 1);
}

}  // namespace
