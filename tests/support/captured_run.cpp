/*
 * Runs a child whose output and errors go into two pipes, each drained by its own thread while the
 * calling thread waits for the child. A child that outlasts its time is shown to the caller's
 * function, then ended. The threads are joined last, so both texts are complete on return.
 */
#include "tests/support/captured_run.h"

#include <thread>

#include "tests/support/child_process.h"

namespace test_support {

bool RunCaptured(const std::string& exe, const std::string& tail, DWORD timeout_ms, CapturedRun* run,
                 const std::function<std::string(DWORD)>& look) {
  *run = CapturedRun();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  HANDLE error_read_end = nullptr;
  HANDLE error_write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  if (!CreatePipe(&error_read_end, &error_write_end, &inherit, 0)) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    return false;
  }
  // Both ends of each pipe were created inheritable; the child needs only the write ends, so the
  // read ends are taken out of inheritance.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(error_read_end, HANDLE_FLAG_INHERIT, 0);
  ChildStart start;
  start.program = exe;
  start.raw_tail = tail;
  start.use_raw_tail = true;
  start.output = write_end;
  start.error = error_write_end;
  ChildProcess child;
  const bool started = child.Start(start);
  // A read reports the end of the pipe only when every write handle is closed. With these copies
  // left open the readers would never finish and the joins would hang.
  CloseHandle(write_end);
  CloseHandle(error_write_end);
  if (!started) {
    CloseHandle(read_end);
    CloseHandle(error_read_end);
    // Set after the handles are closed, so that those calls cannot replace the start's error code.
    SetLastError(child.start_error());
    return false;
  }
  // Read while it runs, so that a full pipe does not hold it.
  auto read_all = [](HANDLE from, std::string* into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
  };
  std::thread reader(read_all, read_end, &run->output);
  std::thread error_reader(read_all, error_read_end, &run->errors);
  run->finished = child.Wait(timeout_ms, &run->exit_code);
  run->elapsed_ms = static_cast<DWORD>(child.MillisecondsSinceStart());
  if (!run->finished) {
    // Asked before the child is ended, while there is still a running process to look at.
    if (look) run->held_by = look(child.process_id());
    child.End();
    // Only fetches the exit code; the result is ignored so that finished stays false.
    child.Wait(0, &run->exit_code);
  }
  // Children the run started may still hold the pipe: the reader ends with them.
  reader.join();
  error_reader.join();
  CloseHandle(read_end);
  CloseHandle(error_read_end);
  return true;
}

}  // namespace test_support
