/*
 * Starts one process, waits for it and ends it. Start keeps the process handle and the start time
 * that the other methods work from, and the destructor ends a child that is still running before
 * it closes the handle.
 */
#include "tests/support/child_process.h"

#include "tests/support/command_line.h"

namespace test_support {

namespace {

constexpr int kStartAttempts = 3;
constexpr DWORD kEndWaitMs = 10000;

}  // namespace

ChildProcess::~ChildProcess() {
  End();
  if (process_ != nullptr) CloseHandle(process_);
}

bool ChildProcess::Start(const ChildStart& start) {
  command_line_ =
      start.use_raw_tail ? QuoteArgument(start.program) + " " + start.raw_tail : CommandLine(start.program, start.args);
  // CreateProcessA takes a pointer to writable text, so it gets a copy with its own closing zero.
  std::vector<char> line(command_line_.begin(), command_line_.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The startup flag covers all three standard handles at once, so one given handle means the
  // other two must be filled with this process's own. Handles are inherited only in this case.
  const bool handles = start.input != nullptr || start.output != nullptr || start.error != nullptr;
  if (handles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = start.input != nullptr ? start.input : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = start.output != nullptr ? start.output : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = start.error != nullptr ? start.error : GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info = {};
  // Under Wine on a loaded machine a process start now and then fails with
  // ERROR_INTERNAL_ERROR, nothing started; that one is tried again.
  for (int attempt = 1;; ++attempt) {
    // Taken anew for each attempt, so failed starts do not count in the elapsed time.
    QueryPerformanceCounter(&started_at_);
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, handles ? TRUE : FALSE, start.creation_flags, nullptr,
                       start.folder.empty() ? nullptr : start.folder.c_str(), &startup, &info)) {
      break;
    }
    start_error_ = GetLastError();
    // Any other error fails at once; ERROR_INTERNAL_ERROR fails on the third attempt.
    if (start_error_ != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) return false;
  }
  start_error_ = 0;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  process_id_ = info.dwProcessId;
  return true;
}

bool ChildProcess::Wait(DWORD timeout_ms, DWORD* exit_code) {
  // False means never started or still running, and exit_code is then left alone. A timeout of 0
  // just polls.
  if (process_ == nullptr || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  if (exit_code != nullptr) GetExitCodeProcess(process_, exit_code);
  return true;
}

double ChildProcess::MillisecondsSinceStart() const {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - started_at_.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void ChildProcess::End() {
  // A child that has already ended keeps its own exit code.
  if (process_ == nullptr || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
  TerminateProcess(process_, 99);
  // TerminateProcess returns before the process is gone, so its end is waited for, up to 10 s.
  WaitForSingleObject(process_, kEndWaitMs);
}

}  // namespace test_support
