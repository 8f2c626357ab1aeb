/*
 * Runs a child with both standard streams on pipes. Start makes the pipes and launches the child,
 * and a reader thread then splits its output into lines that NextAnswer hands out in order. The
 * queue, the unfinished line and the end flag are shared between the threads under lock_.
 */
#include "tests/support/session_process.h"

#include <chrono>

namespace test_support {

SessionProcess::~SessionProcess() {
  CloseInput();
  child_.End();
  // The child's end of the output pipe has gone with it: the reader sees the end.
  if (reader_.joinable()) reader_.join();
  // Closed after the join, since the reader thread uses this handle.
  if (output_ != nullptr) CloseHandle(output_);
}

bool SessionProcess::Start(const std::string& exe, const std::string& folder, DWORD creation_flags, bool read_output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  if (!CreatePipe(&child_in, &input_, &inherit, 0)) return false;
  if (!CreatePipe(&output_, &child_out, &inherit, 0)) return false;
  // The test's ends stay in the test.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  // If the child inherited a copy of input_, CloseInput wouldn't bring its input to an end.
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  ChildStart start;
  start.program = exe;
  start.args = {"--session"};
  start.folder = folder;
  start.input = child_in;
  start.output = child_out;
  start.creation_flags = creation_flags;
  const bool started = child_.Start(start);
  CloseHandle(child_in);
  // While the test held this write end open, the reader would never see the end of the output.
  CloseHandle(child_out);
  if (!started) return false;
  if (read_output) reader_ = std::thread(&SessionProcess::ReadOutput, this);
  return true;
}

bool SessionProcess::Write(const std::string& bytes) {
  DWORD written = 0;
  return input_ != nullptr && WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void SessionProcess::CloseInput() {
  if (input_ == nullptr) return;
  CloseHandle(input_);
  input_ = nullptr;
}

void SessionProcess::ReadOutput() {
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(output_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    // A read can stop anywhere in a line: "ok\nfa" queues "ok" and keeps "fa", and a following
    // "il\n" completes "fail".
    for (DWORD i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        answers_.push_back(partial_);
        partial_.clear();
      } else {
        partial_.push_back(buffer[i]);
      }
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock_);
  output_ended_ = true;
  changed_.notify_all();
}

bool SessionProcess::NextAnswer(DWORD timeout_ms, std::string* line) {
  std::unique_lock<std::mutex> hold(lock_);
  // The end of output also wakes the wait, but answers already queued are still handed out after
  // it.
  changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return !answers_.empty() || output_ended_; });
  if (answers_.empty()) return false;
  *line = answers_.front();
  answers_.pop_front();
  return true;
}

bool SessionProcess::WaitExit(DWORD timeout_ms, DWORD* exit_code) { return child_.Wait(timeout_ms, exit_code); }

DWORD SessionProcess::UnreadOutput() {
  DWORD available = 0;
  // Peeking leaves the bytes in the pipe. With the reader thread running they are soon taken, so
  // the figure is meaningful when Start was told not to read.
  if (output_ == nullptr || !PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return 0;
  return available;
}

std::string SessionProcess::Rest() {
  std::lock_guard<std::mutex> hold(lock_);
  return partial_;
}

}  // namespace test_support
