// The condition the client's waits share (a teardown waiting for its
// object's operations, a flush waiting for room to send): a wake given while
// a waiter is still looking at its condition, between its look and its
// sleep, is not lost. Without that, a teardown now and then waits out its
// whole 5 s bound for a completion that came long before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/win/client_state.h"

namespace halyard_test {
namespace {

// A waiter's condition whose first look is held open: it reads "not yet",
// lets the waker change the condition and wake, and only then returns to
// the wait, which has not gone to sleep yet. The window is what a pool
// thread's Release racing the teardown's look would hit by chance.
struct RacedCondition {
  std::atomic<bool> met{false};
  int looks = 0;  // under the condition's lock
  HANDLE looking = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~RacedCondition() {
    CloseHandle(looking);
    CloseHandle(changed);
  }
};

bool LookSlowlyTheFirstTime(const void* context) {
  RacedCondition* c = static_cast<RacedCondition*>(const_cast<void*>(context));
  const bool met = c->met.load();
  if (++c->looks == 1) {
    SetEvent(c->looking);
    WaitForSingleObject(c->changed, 5000);
    // The waker's wake comes now (or waits for the lock until this waiter
    // sleeps): long enough for it to have come and gone.
    Sleep(100);
  }
  return met;
}

TEST(ClientConditionTest, AWakeWhileTheWaiterLooksAtItsConditionIsNotLost) {
  constexpr DWORD kBoundMs = 20000;
  for (int round = 0; round < 3; ++round) {
    RacedCondition condition;
    std::thread waker([&] {
      WaitForSingleObject(condition.looking, 5000);
      condition.met = true;
      SetEvent(condition.changed);
      halyard::WakeWaiters();
    });
    const DWORD start = GetTickCount();
    const bool met = halyard::WaitOnClientCondition(LookSlowlyTheFirstTime, &condition, kBoundMs);
    const DWORD waited = GetTickCount() - start;
    waker.join();
    EXPECT_TRUE(met);
    // Woken by the wake, not by the end of the bound: the look took 100 ms,
    // and a loaded machine gets seconds on top.
    EXPECT_LT(waited, 5000u) << "round " << round << ": the wait ended only at its bound";
    EXPECT_GE(condition.looks, 2);
    if (HasFailure()) break;
  }
}

TEST(ClientConditionTest, AWaitWhoseConditionNeverHoldsEndsAtItsBound) {
  std::atomic<bool> never{false};
  const DWORD start = GetTickCount();
  EXPECT_FALSE(halyard::WaitOnClientCondition(
      [](const void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); }, &never, 300));
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 280u);
  EXPECT_LT(waited, 5000u);
}

}  // namespace
}  // namespace halyard_test
