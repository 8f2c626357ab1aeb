#include "tests/support/wait_until.h"

#include <chrono>
#include <thread>

namespace test_support {

bool WaitUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    // One last look after the time is up: the condition may have come true
    // during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test_support
