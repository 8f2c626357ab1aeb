#pragma once
// One run of a program through the one launcher (child_process.h) with its
// standard output and error captured: the command line is the program's
// quoted path and the given tail, as it comes (no quoting added), so a test
// controls exactly what the program's runtime parses.
#include <windows.h>

#include <functional>
#include <string>

namespace test_support {

struct CapturedRun {
  bool finished = false;  // ended within the time given
  DWORD exit_code = 0;
  std::string output;  // standard output as written
  std::string errors;  // standard error as written
  DWORD elapsed_ms = 0;
  std::string held_by;  // what `look` said about a run that did not end
};

// False when the program could not be started. A run still going after
// timeout_ms is ended (finished stays false), after `look` (if any) has been
// asked about it by process id.
bool RunCaptured(const std::string& exe, const std::string& tail, DWORD timeout_ms, CapturedRun* run,
                 const std::function<std::string(DWORD)>& look = nullptr);

}  // namespace test_support
