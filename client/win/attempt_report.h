#pragma once
// One attempt of the Open sequence as its observer sees it: timed from its
// start, reported once it has ended. Costs nothing without an observer.
#include <windows.h>

#include <stdint.h>

#include "client/win/open_attempts.h"

namespace halyard {

// What one attempt came to. Without a connection object there is nothing to
// fall back with either: the whole Open fails.
enum class AttemptResult { Connected, Failed, NoConnectionObject };

class AttemptReport {
 public:
  // `observer` may be null.
  AttemptReport(OpenAttemptObserver observer, void* context, OpenAttemptKind kind, const char* address,
                const char* port, const char* pipe_path, bool connect_tried);
  AttemptReport(const AttemptReport&) = delete;
  AttemptReport& operator=(const AttemptReport&) = delete;

  // Reports the attempt's end with `result` and the Windows error of the
  // step that failed; returns `result`. Once.
  AttemptResult End(AttemptResult result, DWORD error);

  void SetConnectBound(uint32_t bound_ms) { attempt_.connect_bound_ms = bound_ms; }

 private:
  const OpenAttemptObserver observer_;
  void* const context_;
  OpenAttempt attempt_;
  LARGE_INTEGER start_ = {};
};

}  // namespace halyard
