#pragma once
// Polling with a time limit, for what other threads and processes do.
#include <stdint.h>

#include <functional>

namespace test_support {

constexpr uint32_t kWaitMs = 5000;

// Polls `done` every few milliseconds until it holds or the time is up;
// whether it holds at the end.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeout_ms = kWaitMs);

}  // namespace test_support
