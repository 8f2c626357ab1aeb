#pragma once
// The end-to-end cases of brindlewave-direct, read from command_cases.json:
// the one list that these tests and the 32-bit VM suite (tests/vm32) both
// run. The file describes each message by its fields; the tests' own encoder
// (tests/support/client_messages) builds the bytes from them.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/client_messages.h"

namespace e2e_test {

using test_support::Bytes;

struct CommandRun {
  std::string label;
  std::vector<std::string> args;  // after the program
  DWORD exit_code;
  double at_least_ms;           // 0: no lower bound
  std::vector<Bytes> messages;  // what the peer must record for this run, in order; none: no connection
  double at_most_ms = 0;        // 0: no upper bound (a wide one: a behaviour check, not a speed figure)
};

struct CaseList {
  std::string sim_state;  // the peer's answer to "sim"; empty: nobody answers at all
  std::vector<CommandRun> runs;
};

// The list of that name ("running", "stopped", "silent", "event",
// "without_simulator") from the copy of the file beside the test program.
// Throws std::runtime_error naming the place when the file or the list cannot
// be read or a run is malformed: the test fails instead of running fewer
// cases.
CaseList CommandCases(const std::string& name);

}  // namespace e2e_test
