#pragma once
// One run of a program with its standard output captured: the command line
// is the program's quoted path and the given tail, as it comes (no quoting
// added), so a test controls exactly what the program's runtime parses.
#include <windows.h>

#include <string>

namespace test_support {

struct CapturedRun {
  bool finished = false;  // ended within the time given
  DWORD exit_code = 0;
  std::string output;  // standard output as written
  DWORD elapsed_ms = 0;
};

// False when the program could not be started. A run still going after
// timeout_ms is ended (finished stays false).
bool RunCaptured(const std::string& exe, const std::string& tail, DWORD timeout_ms, CapturedRun* run);

}  // namespace test_support
