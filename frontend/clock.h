#pragma once
// Time as the front end sees it: the 5000 ms wait, the probe's window and
// WaitFor's wait for the connection's wake. The programs use the system's;
// tests use one that advances without sleeping.
#include <stdint.h>

class FrontendClock {
 public:
  virtual ~FrontendClock() = default;
  // Milliseconds of a monotonic counter that wraps at 2^32.
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // An event that Open's caller hands to the connection, set when a record
  // arrives or the connection breaks; null where there is none.
  virtual void* CreateWake() { return nullptr; }
  virtual void DestroyWake(void* wake) { (void)wake; }
  // Returns when `wake` is set or `milliseconds` have passed; without a
  // wake, sleeps.
  virtual void WaitWake(void* wake, uint32_t milliseconds) {
    (void)wake;
    Sleep(milliseconds);
  }
};

FrontendClock& SystemClock();
