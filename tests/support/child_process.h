#pragma once
// The one way tests start a program as a child process: its arguments quoted
// for the C runtime's parser (command_line.h), a working folder, standard
// handles of the test's choosing, and the start tried again when Wine fails it
// with ERROR_INTERNAL_ERROR (nothing was started).
#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

struct ChildStart {
  std::string program;            // full path
  std::vector<std::string> args;  // each one argument, the empty one included
  // Instead of args: the command line after the quoted program as it is, no
  // quoting added, for a test of how the child's runtime parses a line.
  std::string raw_tail;
  bool use_raw_tail = false;
  DWORD creation_flags = 0;  // CreateProcess's, e.g. CREATE_NEW_PROCESS_GROUP
  std::string folder;        // working folder; empty: the test's own
  // The child's standard handles. When none is set the child shares the
  // test's and inherits nothing; when any is set, all three are passed (an
  // unset one as the test's own) and inheritable handles are inherited.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // ends a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the process could not be started (start_error() says why).
  bool Start(const ChildStart& start);
  // Waits up to timeout_ms for the exit; false when it still runs.
  bool Wait(DWORD timeout_ms, DWORD* exit_code = nullptr);
  // Ends a child that still runs (exit code 99) and waits for it.
  void End();

  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  DWORD process_id() const { return process_id_; }
  DWORD start_error() const { return start_error_; }
  const std::string& command_line() const { return command_line_; }
  // Milliseconds from just before the successful start to now.
  double MillisecondsSinceStart() const;

 private:
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  DWORD start_error_ = 0;
  LARGE_INTEGER started_at_ = {};
  std::string command_line_;
};

}  // namespace test_support
