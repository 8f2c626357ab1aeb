// The session's one end, with a record in place of the process's end: the end
// of input and a control event in either order (one Ctrl+C brings both from
// Windows 8 on), two control events, and a session that cannot close within
// the handler's bound. Whatever the order, the process ends once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/session_end.h"
#include "tests/support/wait_until.h"

namespace {

// What the threads did to end the process, in order: "exit 0", "terminate 0"
// or "park". Each call returns, where the process's own would not.
class RecordedEnd final : public ProcessEnd {
 public:
  void Exit(UINT code) override { Add("exit " + std::to_string(code)); }
  void Terminate(UINT code) override { Add("terminate " + std::to_string(code)); }
  void Park() override { Add("park"); }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // The calls in any order, for threads that race to them.
  std::vector<std::string> sorted_calls() {
    std::vector<std::string> sorted = calls();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// Waits long enough that a session that closes is always in time.
constexpr DWORD kLongWaitMs = 60000;

class SessionEndTest : public ::testing::Test {
 protected:
  // The loop stopped (by whom is the point of each test).
  volatile LONG stops_ = 0;
  RecordedEnd process_;
  SessionEnd end_{[this] { InterlockedIncrement(&stops_); }, process_};
};

TEST_F(SessionEndTest, TheEndOfInputAloneReturnsThroughTheMainThread) {
  EXPECT_TRUE(end_.LoopEnded());
  EXPECT_EQ(process_.calls(), std::vector<std::string>{});
  EXPECT_EQ(stops_, 0);
}

TEST_F(SessionEndTest, AControlEventWithTheEndOfInputWhileItWaitsEndsOnce) {
  // Ctrl+C: its handler stops the loop and waits; the read it broke off
  // ends the input, and the loop closes the session.
  std::thread handler([this] { end_.ControlEvent(kLongWaitMs); });
  ASSERT_TRUE(test_support::WaitUntil([this] { return stops_ == 1; }));
  EXPECT_FALSE(end_.LoopEnded()) << "the main thread returned: a second end";
  handler.join();
  EXPECT_EQ(process_.sorted_calls(), (std::vector<std::string>{"exit 0", "park"}));
  EXPECT_EQ(stops_, 1);
}

TEST_F(SessionEndTest, AControlEventAfterTheEndOfInputBeganLeavesTheEndToIt) {
  ASSERT_TRUE(end_.LoopEnded());
  // Returns at once in this record (the main thread's end would have ended
  // the process with it): the handler neither waits out its bound nor ends
  // the process a second time.
  end_.ControlEvent(kLongWaitMs);
  EXPECT_EQ(process_.calls(), std::vector<std::string>{"park"});
}

TEST_F(SessionEndTest, ASessionThatCannotCloseIsTerminatedAtTheBound) {
  // The main thread is held (a write nobody reads): only the bound ends it,
  // at once, since that thread may hold a lock a DLL's detach code takes.
  const DWORD start = GetTickCount();
  end_.ControlEvent(300);
  EXPECT_GE(GetTickCount() - start, 250u);
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(process_.calls(), std::vector<std::string>{"terminate 0"});
}

TEST_F(SessionEndTest, TwoControlEventsStopOnceAndEndOnce) {
  // Ctrl+C, then the console's closing while its handler waits.
  std::thread first([this] { end_.ControlEvent(kLongWaitMs); });
  ASSERT_TRUE(test_support::WaitUntil([this] { return stops_ == 1; }));
  std::thread second([this] { end_.ControlEvent(kLongWaitMs); });
  Sleep(50);  // most often the second waits by now; the outcome is the same
  EXPECT_FALSE(end_.LoopEnded());
  first.join();
  second.join();
  EXPECT_EQ(stops_, 1);
  // The main thread and the second handler park.
  EXPECT_EQ(process_.sorted_calls(), (std::vector<std::string>{"exit 0", "park", "park"}));
}

TEST_F(SessionEndTest, ALaterEventWithAShorterBoundEndsTheProcessWithinIt) {
  // Ctrl+C waits up to 10 s; a console close after it must end the process
  // before Windows does, about 5 s after the close.
  std::thread first([this] { end_.ControlEvent(kLongWaitMs); });
  ASSERT_TRUE(test_support::WaitUntil([this] { return stops_ == 1; }));
  const DWORD start = GetTickCount();
  end_.ControlEvent(300);
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(process_.calls(), std::vector<std::string>{"terminate 0"});
  // The record does not end the process: let the first handler go.
  EXPECT_FALSE(end_.LoopEnded());
  first.join();
}

}  // namespace
