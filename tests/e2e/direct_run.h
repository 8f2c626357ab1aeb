#pragma once
// One run of brindlewave-direct.exe, or of another program found beside the
// test program (its windowless twin brindlewave-directw.exe), as a child
// process with a working folder of the test's choosing, timed from
// its start to its exit. Several runs are waited for together, so each
// one's time is taken when it ends, not when the test gets round to it.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"

namespace e2e_test {

class DirectRun {
 public:
  DirectRun() = default;
  ~DirectRun() = default;  // the child ends a run that is still going
  DirectRun(const DirectRun&) = delete;
  DirectRun& operator=(const DirectRun&) = delete;

  // Starts the program with these arguments (each passed as one argument,
  // the empty one included) in the folder.
  bool Start(const std::vector<std::string>& args, const std::string& folder,
             const char* program = "brindlewave-direct.exe");

  bool started() const { return child_.started(); }
  bool finished() const { return finished_; }
  DWORD exit_code() const { return exit_code_; }
  double elapsed_ms() const { return elapsed_ms_; }
  const std::string& command_line() const { return child_.command_line(); }

 private:
  friend void WaitAll(const std::vector<DirectRun*>& runs, DWORD timeout_ms);
  void Finish();

  test_support::ChildProcess child_;
  bool finished_ = false;
  DWORD exit_code_ = 0;
  double elapsed_ms_ = 0;
};

// Waits until every started run has ended or timeout_ms have passed since
// the call; runs still going then stay unfinished.
void WaitAll(const std::vector<DirectRun*>& runs, DWORD timeout_ms);

// The program of that name beside the test program (test_paths.h).
inline std::string ProgramBesideTest(const char* file_name) { return test_support::BesideTestProgram(file_name); }

}  // namespace e2e_test
