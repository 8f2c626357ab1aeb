// The session's loop with lines from a fake source and a recorder in place of
// the session: the order of lines and the end, a stop while input keeps
// flowing (the input thread ends by itself, drops what it reads after the
// stop, and outlives the loop safely), a stop while the input thread waits
// for room, and the idle dispatch whatever the input does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/session.h"
#include "frontend/session_loop.h"
#include "tests/support/wait_until.h"

namespace {

// What a source tells the test; it outlives the source.
struct SourceWatch {
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);     // the source was deleted
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // a held source may end its input
  volatile LONG reads = 0;
  ~SourceWatch() {
    CloseHandle(gone);
    CloseHandle(release);
  }
};

// Lines given up front, then the end.
class GivenLines final : public LineSource {
 public:
  GivenLines(std::vector<std::string> texts, SourceWatch* watch) : texts_(std::move(texts)), watch_(watch) {}
  ~GivenLines() override { SetEvent(watch_->gone); }
  bool Next(std::vector<InputLine>* lines) override {
    InterlockedIncrement(&watch_->reads);
    for (const std::string& text : texts_) {
      InputLine line;
      line.number = lines->size() + 1;
      line.text = text;
      lines->push_back(line);
    }
    return false;
  }

 private:
  std::vector<std::string> texts_;
  SourceWatch* watch_;
};

// Input that never ends and never waits: `batch` lines of `text` per read.
class EndlessLines final : public LineSource {
 public:
  EndlessLines(std::string text, size_t batch, SourceWatch* watch, DWORD pace_ms = 0)
      : text_(std::move(text)), batch_(batch), watch_(watch), pace_ms_(pace_ms) {}
  ~EndlessLines() override { SetEvent(watch_->gone); }
  bool Next(std::vector<InputLine>* lines) override {
    InterlockedIncrement(&watch_->reads);
    if (pace_ms_ != 0) Sleep(pace_ms_);
    for (size_t i = 0; i < batch_; ++i) {
      InputLine line;
      line.number = ++count_;
      line.text = text_;
      lines->push_back(line);
    }
    return true;
  }

 private:
  std::string text_;
  size_t batch_;
  SourceWatch* watch_;
  DWORD pace_ms_;
  uint64_t count_ = 0;
};

// Input that brings nothing: the read blocks until the test releases it (at
// most 30 s), then the input ends.
class NoLines final : public LineSource {
 public:
  explicit NoLines(SourceWatch* watch) : watch_(watch) {}
  ~NoLines() override { SetEvent(watch_->gone); }
  bool Next(std::vector<InputLine>* /*lines*/) override {
    InterlockedIncrement(&watch_->reads);
    WaitForSingleObject(watch_->release, 30000);
    return false;
  }

 private:
  SourceWatch* watch_;
};

// Records what the loop asks for; stops the loop after `stop_after` lines,
// after `stop_after_idles` idle steps, or once `give_up_ms` have passed at a
// line or an idle step (0: never).
class Recorder final : public SessionSteps {
 public:
  void Line(const InputLine& line) override {
    lines.push_back(line.text);
    // A session's line takes its time: a line that sends nothing still
    // splits its words and writes its answer.
    if (line_cost_ms != 0) Sleep(line_cost_ms);
    if (hold_line == lines.size()) WaitForSingleObject(go_on, 30000);
    if (stop_after != 0 && lines.size() == stop_after) Stop();
    if (give_up_ms != 0 && GetTickCount() - started > give_up_ms) Stop();
  }
  void Idle() override {
    idle_ticks.push_back(GetTickCount());
    if (stop_after_idles != 0 && idle_ticks.size() == stop_after_idles) Stop();
    if (give_up_ms != 0 && GetTickCount() - started > give_up_ms) Stop();
  }
  void End() override { ++ends; }
  bool Ready() override { return ready_after_idles == 0 || idle_ticks.size() >= ready_after_idles; }

  void Stop() {
    if (stopped_at_reads < 0) {
      stopped_at_reads = watch->reads;
      loop->Stop();
    }
  }

  SessionLoop* loop = nullptr;
  SourceWatch* watch = nullptr;
  size_t stop_after = 0;
  size_t stop_after_idles = 0;
  size_t ready_after_idles = 0;  // lines wait until this many idle steps ran (0: never wait)
  DWORD started = GetTickCount();
  DWORD give_up_ms = 0;
  DWORD line_cost_ms = 0;
  size_t hold_line = 0;    // that line (1 for the first) waits for go_on
  HANDLE go_on = nullptr;  // the test's
  std::vector<std::string> lines;
  std::vector<DWORD> idle_ticks;
  int ends = 0;
  LONG stopped_at_reads = -1;
};

TEST(SessionLoop, CarriesOutTheLinesInOrderThenEndsAtTheEndOfInput) {
  SourceWatch watch;
  Recorder steps;
  SessionLoop loop;
  steps.loop = &loop;
  steps.watch = &watch;
  EXPECT_FALSE(loop.Run(new GivenLines({"com1 11830 118.30", "", "SimRunning"}, &watch), steps));
  EXPECT_EQ(steps.lines, (std::vector<std::string>{"com1 11830 118.30", "", "SimRunning"}));
  EXPECT_EQ(steps.ends, 1);
  EXPECT_EQ(WaitForSingleObject(watch.gone, 10000), WAIT_OBJECT_0) << "the input thread did not end";
}

TEST(SessionLoop, AStopWhileInputFlowsEndsTheInputThreadAndDropsWhatItReads) {
  SourceWatch watch;
  Recorder steps;
  {
    SessionLoop loop;
    steps.loop = &loop;
    steps.watch = &watch;
    steps.stop_after = 5;
    EXPECT_TRUE(loop.Run(new EndlessLines("Message x", 16, &watch), steps));
  }  // the loop is gone; the input thread may still be handing lines over
  EXPECT_EQ(steps.lines.size(), 5u);
  EXPECT_EQ(steps.ends, 1);
  // The input thread notices the stop at its next hand-over and ends,
  // deleting the source: it does not go on reading into a queue nobody takes
  // from.
  ASSERT_EQ(WaitForSingleObject(watch.gone, 10000), WAIT_OBJECT_0) << "the input thread still reads: " << watch.reads;
  EXPECT_LE(watch.reads - steps.stopped_at_reads, 2) << "reads after the stop";
}

// A stop from another thread (the control handler's) while the session is
// busy with a slow line and the input thread, with a fast source, waits for
// room in the full queue: the stop must wake that thread, which then ends
// and deletes its source, not wait for room that never comes.
TEST(SessionLoop, AStopWhileTheInputThreadWaitsForRoomEndsThatThreadAtOnce) {
  // At once; the bound leaves room for a loaded machine.
  constexpr DWORD kEndsWithinMs = 2000;
  SourceWatch watch;
  HANDLE go_on = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Recorder steps;
  steps.watch = &watch;
  steps.hold_line = 1;
  steps.go_on = go_on;
  {
    SessionLoop loop;
    steps.loop = &loop;
    bool stopped = false;
    std::thread main_thread([&] { stopped = loop.Run(new EndlessLines("Message x", 16, &watch), steps); });
    // 64 lines wait in the queue and one is being carried out: the fifth read
    // of 16 has no room, and no sixth read comes while the line is held.
    EXPECT_TRUE(test_support::WaitUntil([&] { return watch.reads >= 5; }, 10000));
    Sleep(300);  // the fifth read's lines reach the wait for room
    EXPECT_EQ(watch.reads, 5) << "the input thread did not wait for room";
    loop.Stop();
    const DWORD stopped_at = GetTickCount();
    SetEvent(go_on);
    main_thread.join();
    EXPECT_TRUE(stopped);
    const DWORD ended = WaitForSingleObject(watch.gone, kEndsWithinMs + 10000);
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the input thread still waits for room";
    if (ended == WAIT_OBJECT_0) {
      EXPECT_LE(GetTickCount() - stopped_at, kEndsWithinMs);
    }
  }
  EXPECT_EQ(steps.lines.size(), 1u);
  EXPECT_EQ(steps.ends, 1);
  EXPECT_EQ(watch.reads, 5);
  CloseHandle(go_on);
}

// The idle dispatch comes about every 100 ms whatever the input does: when
// none comes, between lines that come now and then, and while lines keep
// coming, also lines that take a few milliseconds each and do not dispatch
// themselves (blank or refused ones).
struct IdleCase {
  const char* name;
  bool input;     // false: no line ever comes
  size_t batch;   // lines per read
  DWORD pace_ms;  // between reads
  DWORD line_cost_ms;
};
// How GoogleTest shows a case.
void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class IdleDispatch : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleDispatch, RunsAboutEvery100Ms) {
  // Due every 100 ms: 20 times in 2 s on a quiet machine, and the typical gap
  // (the median, which a few late wakes of a loaded machine do not move) at
  // most 140 ms. That still tells apart a wait that sleeps a whole period
  // after a line that came before the dispatch was due (170 ms gaps with a
  // line every 85 ms), and a dispatch that runs only when no line waits
  // (none while lines keep coming); at least 12 in 2 s shows that it never
  // stops for long.
  constexpr DWORD kWindowMs = 2000;
  constexpr size_t kAtLeast = 12;
  constexpr DWORD kTypicalGapAtMostMs = 140;
  const IdleCase& c = GetParam();
  SourceWatch watch;
  Recorder steps;
  steps.watch = &watch;
  steps.line_cost_ms = c.line_cost_ms;
  SessionLoop loop;
  steps.loop = &loop;
  LineSource* source =
      c.input ? static_cast<LineSource*>(new EndlessLines("", c.batch, &watch, c.pace_ms)) : new NoLines(&watch);
  const DWORD start = GetTickCount();
  std::thread stopper([&] {
    Sleep(kWindowMs);
    loop.Stop();
  });
  EXPECT_TRUE(loop.Run(source, steps));
  stopper.join();
  SetEvent(watch.release);
  std::vector<DWORD> gaps;
  std::string shown;
  DWORD previous = start;
  for (DWORD tick : steps.idle_ticks) {
    if (tick - start > kWindowMs) break;
    gaps.push_back(tick - previous);
    shown += " " + std::to_string(tick - previous);
    previous = tick;
  }
  EXPECT_GE(gaps.size(), kAtLeast) << "gaps in ms:" << shown << "; lines: " << steps.lines.size();
  if (!gaps.empty()) {
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], kTypicalGapAtMostMs) << "gaps in ms:" << shown;
  }
  EXPECT_EQ(steps.lines.empty(), !c.input);
  EXPECT_EQ(WaitForSingleObject(watch.gone, 10000), WAIT_OBJECT_0) << "the input thread did not end";
}

INSTANTIATE_TEST_SUITE_P(Inputs, IdleDispatch,
                         ::testing::Values(IdleCase{"NoInput", false, 0, 0, 0},
                                           IdleCase{"ALineEvery85Ms", true, 1, 85, 0},
                                           IdleCase{"ALineEvery20Ms", true, 1, 20, 0},
                                           IdleCase{"BlankLinesAsFastAsTheyAreTaken", true, 16, 0, 0},
                                           IdleCase{"LinesOf3MsEachAsFastAsTheyAreTaken", true, 16, 0, 3}),
                         [](const ::testing::TestParamInfo<IdleCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A record that arrives sets the wake: the idle step runs at once, not at the
// next 100 ms. Woken 40 times, 25 ms apart, the loop runs at least one idle
// step per wake; without the wake it would run about 10 in that second.
TEST(SessionLoop, TheWakeRunsTheIdleStepAtOnce) {
  SourceWatch watch;
  Recorder steps;
  SessionLoop loop;
  steps.loop = &loop;
  steps.watch = &watch;
  steps.stop_after_idles = 40;
  steps.give_up_ms = 20000;
  ASSERT_NE(loop.wake(), nullptr);
  volatile LONG stop_waking = 0;
  struct Waker {
    HANDLE wake;
    volatile LONG* stop;
  } waker{loop.wake(), &stop_waking};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* context) -> DWORD {
        Waker* w = static_cast<Waker*>(context);
        while (*w->stop == 0) {
          Sleep(25);
          SetEvent(w->wake);
        }
        return 0;
      },
      &waker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Input that stays open and brings nothing: only the wake and the period
  // run the idle step.
  const DWORD start = GetTickCount();
  EXPECT_TRUE(loop.Run(new EndlessLines("", 0, &watch, 50), steps));
  const DWORD took = GetTickCount() - start;
  InterlockedExchange(&stop_waking, 1);
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  ASSERT_EQ(steps.idle_ticks.size(), 40u);
  // 40 idle steps on the 100 ms period alone take 4 s; at the wake's pace
  // about 1 s. The bound leaves room for a loaded machine.
  EXPECT_LT(took, 2500u) << "the idle step does not follow the wake";
}

// While the session holds its next line (an open WaitFor) the idle step goes
// on, and the line is carried out once it may be; the end of input waits for
// it too.
TEST(SessionLoop, LinesWaitWhileTheSessionIsNotReadyAndTheEndWaitsForThem) {
  SourceWatch watch;
  Recorder steps;
  SessionLoop loop;
  steps.loop = &loop;
  steps.watch = &watch;
  steps.ready_after_idles = 3;
  EXPECT_FALSE(loop.Run(new GivenLines({"WaitFor A 300", "com1 11830 118.30"}, &watch), steps));
  EXPECT_GE(steps.idle_ticks.size(), 3u);
  EXPECT_EQ(steps.lines, (std::vector<std::string>{"WaitFor A 300", "com1 11830 118.30"}));
  EXPECT_EQ(steps.ends, 1);
}

}  // namespace
