/*
 * Backs the front end's waits with the Windows tick counter, Sleep and event objects, through one
 * shared clock built on first use.
 */
#include "frontend/clock.h"

#include <windows.h>

namespace {

class Win32Clock final : public FrontendClock {
 public:
  uint32_t TickCount() override { return GetTickCount(); }
  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
  // Auto-reset: each wait takes one wake.
  void* CreateWake() override { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }
  void DestroyWake(void* wake) override {
    if (wake != nullptr) CloseHandle(wake);
  }
  void WaitWake(void* wake, uint32_t milliseconds) override {
    // Waiting on a null handle would fail at once, so a missing wake becomes a full sleep.
    if (wake == nullptr) {
      ::Sleep(milliseconds);
    } else {
      WaitForSingleObject(wake, milliseconds);
    }
  }
};

}  // namespace

FrontendClock& SystemClock() {
  static Win32Clock clock;
  return clock;
}
