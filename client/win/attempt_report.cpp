/*
 * Times one attempt from construction to End, which sorts the result into an outcome and calls the
 * observer on the calling thread before returning.
 */
#include "attempt_report.h"

namespace halyard {

AttemptReport::AttemptReport(OpenAttemptObserver observer, void* context, OpenAttemptKind kind, const char* address,
                             const char* port, const char* pipe_path, bool connect_tried)
    : observer_(observer), context_(context), attempt_{kind,      address,       port,
                                                       pipe_path, connect_tried, OpenAttemptOutcome::Failed,
                                                       0,         0.0,           0} {
  if (observer_ != nullptr) QueryPerformanceCounter(&start_);
}

AttemptResult AttemptReport::End(AttemptResult result, DWORD error) {
  if (observer_ == nullptr) return result;
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // 25,000 ticks at 10,000,000 per second give 2.5 ms.
  attempt_.elapsed_ms =
      static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  if (result == AttemptResult::Connected) {
    attempt_.outcome = OpenAttemptOutcome::Connected;
  } else if (result == AttemptResult::Failed && !attempt_.connect_tried && attempt_.pipe_path == nullptr) {
    // Nothing was tried: no connect and no pipe path. The passed error is not copied.
    attempt_.outcome = OpenAttemptOutcome::Skipped;
  } else {
    // NoConnectionObject lands here too; only the returned result tells it from an ordinary
    // failure.
    attempt_.outcome = OpenAttemptOutcome::Failed;
    attempt_.error = error;
  }
  observer_(attempt_, context_);
  return result;
}

}  // namespace halyard
