#pragma once
// Time as the front end sees it: the 5000 ms wait and the probe's window.
// The programs use the system's; tests use one that advances without sleeping.
#include <stdint.h>

class FrontendClock {
 public:
  virtual ~FrontendClock() = default;
  // Milliseconds of a monotonic counter that wraps at 2^32.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

FrontendClock& SystemClock();
