/*
 * Starts child processes and collects their results as they end. WaitAll sleeps until one run's
 * process is signalled, lets Finish take its time and exit code, then waits again for the rest.
 */
#include "direct_run.h"

namespace e2e_test {

bool DirectRun::Start(const std::vector<std::string>& args, const std::string& folder, const char* program) {
  test_support::ChildStart start;
  start.program = ProgramBesideTest(program);
  start.args = args;
  start.folder = folder;
  return child_.Start(start);
}

void DirectRun::Finish() {
  elapsed_ms_ = child_.MillisecondsSinceStart();
  GetExitCodeProcess(child_.handle(), &exit_code_);
  finished_ = true;
}

void WaitAll(const std::vector<DirectRun*>& runs, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<HANDLE> handles;
    std::vector<DirectRun*> waiting;
    for (DirectRun* run : runs) {
      if (run->started() && !run->finished()) {
        handles.push_back(run->child_.handle());
        waiting.push_back(run);
      }
    }
    // Unsigned subtraction stays right when the tick count wraps to zero.
    const DWORD spent = GetTickCount() - start;
    if (handles.empty() || spent >= timeout_ms) return;
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout_ms - spent);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
      // Both vectors were filled together, so the handle's index is also the run's.
      waiting[result - WAIT_OBJECT_0]->Finish();
    } else if (result != WAIT_TIMEOUT) {
      // A failed wait, as with more than 64 handles, returns early with runs unfinished.
      return;
    }
  }
}

}  // namespace e2e_test
