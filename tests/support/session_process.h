#pragma once
// A command runner started with --session as a child process: lines are
// written to its standard input through a pipe, and its answer lines are read
// from its standard output as they come (a thread of the helper reads them, so
// a test can wait for the next one with a time-out).
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace test_support {

class SessionProcess {
 public:
  SessionProcess() = default;
  ~SessionProcess();  // ends a child that still runs
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  // Starts `exe --session` in `folder` (empty: the test's own), with
  // CreateProcess's `creation_flags`. Without `read_output` nothing reads the
  // child's standard output: its writes block once the pipe is full.
  bool Start(const std::string& exe, const std::string& folder, DWORD creation_flags = 0, bool read_output = true);
  // Writes the bytes as they are (line endings included).
  bool Write(const std::string& bytes);
  // The end of input.
  void CloseInput();
  // The next answer line without its line feed; false when none comes within
  // timeout_ms or the output has ended.
  bool NextAnswer(DWORD timeout_ms, std::string* line);
  bool WaitExit(DWORD timeout_ms, DWORD* exit_code);
  DWORD process_id() const { return child_.process_id(); }
  // Bytes written to standard output that nothing has read yet.
  DWORD UnreadOutput();
  // Everything written after the last answer line (nothing, if all is well).
  std::string Rest();

 private:
  void ReadOutput();

  ChildProcess child_;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> answers_;
  std::string partial_;
  bool output_ended_ = false;
};

}  // namespace test_support
