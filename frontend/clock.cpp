#include "frontend/clock.h"

#include <windows.h>

namespace {

class Win32Clock final : public FrontendClock {
 public:
  uint32_t TickCount() override { return GetTickCount(); }
  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

FrontendClock& SystemClock() {
  static Win32Clock clock;
  return clock;
}
