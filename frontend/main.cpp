// Entry point of both programs: one command per process start, answered
// through the exit code alone; or, with the one argument --session, many
// commands read from standard input over one connection, each answered by a
// line of JSON; or, with --serve and its options, the same for many local
// clients at once (the hub); or, with the one argument --help (-h, /?) or
// --version, a text on standard output and nothing opened.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "frontend/clock.h"
#include "frontend/halyard_ops.h"
#include "frontend/one_command.h"
#include "frontend/program_info.h"
#include "frontend/session.h"
#include "frontend/session_process.h"
#include "frontend/session_start.h"
#include "hub/hub_options.h"
#include "hub/hub_process.h"
#include "product_version.h"
#include "startup/no_dialogs.h"

namespace {

// The windowless twins have a standard output only when their caller passed
// one.
void Print(const std::string& text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  fputs(text.c_str(), stdout);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // No dialog may hold a caller's run: a crash, a missing disk or an internal
  // error ends the run.
  NoDialogs(BW_PROGRAM_NAME);
  switch (FindInfoRequest(argc, argv)) {
    case InfoRequest::Help:
      Print(UsageText(BW_PROGRAM_NAME));
      return 0;
    case InfoRequest::Version:
      Print(VersionText(BW_PROGRAM_NAME, BW_PRODUCT_VERSION));
      return 0;
    case InfoRequest::None:
      break;
  }
  if (argc == 2 && strcmp(argv[1], kSessionWord) == 0) {
    PrepareClientForSession();
    return RunSession(LinkedHalyardOps(), SystemClock());
  }
  if (argc >= 2 && strcmp(argv[1], kServeWord) == 0) {
    PrepareClientForSession();
    return RunHub(argc, argv, LinkedHalyardOps(), SystemClock());
  }
  std::string refused;
  const int code = RunCommand(argc, argv, LinkedHalyardOps(), SystemClock(), &refused);
#ifndef BW_WINDOWLESS
  // One line for a person at the console; a caller reads the exit code.
  if (!refused.empty()) {
    fprintf(stderr, "%s: refused: %s\n", BW_PROGRAM_NAME, refused.c_str());
    fflush(stderr);
  }
#endif
  return code;
}
