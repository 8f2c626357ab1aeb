// The session's loop with lines from a fake source and a recorder in place of
// the session: the order of lines and the end, a stop while input keeps
// flowing (the input thread ends by itself, drops what it reads after the
// stop, and outlives the loop safely), and the idle dispatch while lines keep
// coming.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/session.h"
#include "frontend/session_loop.h"

namespace {

// What a source tells the test; it outlives the source.
struct SourceWatch {
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // the source was deleted
  volatile LONG reads = 0;
  ~SourceWatch() { CloseHandle(gone); }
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

// Records what the loop asks for; stops the loop after `stop_after` lines or
// once `stop_after_idles` idle calls have come (0: never).
class Recorder final : public SessionSteps {
 public:
  void Line(const InputLine& line) override {
    lines.push_back(line.text);
    if (stop_after != 0 && lines.size() == stop_after) Stop();
    if (give_up_ms != 0 && GetTickCount() - started > give_up_ms) Stop();
  }
  void Idle() override {
    idle_ticks.push_back(GetTickCount());
    if (stop_after_idles != 0 && idle_ticks.size() == stop_after_idles) Stop();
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

// Blank lines as fast as the loop takes them, and one every 20 ms.
class IdleDispatch : public ::testing::TestWithParam<DWORD> {};

TEST_P(IdleDispatch, BlankLinesKeepComingAndTheIdleDispatchStillRunsEvery100Ms) {
  SourceWatch watch;
  Recorder steps;
  SessionLoop loop;
  steps.loop = &loop;
  steps.watch = &watch;
  steps.stop_after_idles = 5;
  steps.give_up_ms = 5000;  // without the fix: no idle dispatch at all
  const DWORD start = GetTickCount();
  EXPECT_TRUE(loop.Run(new EndlessLines("", GetParam() == 0 ? 16 : 1, &watch, GetParam()), steps));
  ASSERT_EQ(steps.idle_ticks.size(), 5u) << "idle dispatches while " << steps.lines.size() << " blank lines came";
  // Due every 100 ms; the bound leaves room for a loaded machine.
  DWORD previous = start;
  for (DWORD tick : steps.idle_ticks) {
    EXPECT_LE(tick - previous, 1000u);
    previous = tick;
  }
  EXPECT_GT(steps.lines.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paces, IdleDispatch, ::testing::Values(0, 20));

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
