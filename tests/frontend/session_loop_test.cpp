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

// Records what the loop asks for; stops the loop after `stop_after` lines
// (0: never).
class Recorder final : public SessionSteps {
 public:
  void Line(const InputLine& line) override {
    lines.push_back(line.text);
    // A session's line takes its time: a line that sends nothing still
    // splits its words and writes its answer.
    if (line_cost_ms != 0) Sleep(line_cost_ms);
    if (hold_line == lines.size()) WaitForSingleObject(go_on, 30000);
    if (stop_after != 0 && lines.size() == stop_after) Stop();
  }
  void Idle() override { idle_ticks.push_back(GetTickCount()); }
  void End() override { ++ends; }

  void Stop() {
    if (stopped_at_reads < 0) {
      stopped_at_reads = watch->reads;
      loop->Stop();
    }
  }

  SessionLoop* loop = nullptr;
  SourceWatch* watch = nullptr;
  size_t stop_after = 0;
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

}  // namespace
