#include "doctor_program.h"

#include <stdio.h>

#include <string>

#include "client/win/diagnostics.h"
#include "command_line.h"
#include "console_pause.h"
#include "examination.h"
#include "json_report.h"
#include "text_report.h"

namespace doctor {

int RunDoctor(int argc, char** argv, const char* version) {
  // Standard output carries the report alone, so --json stays one JSON
  // object: the client's own lines (a pipe channel's "CreateEvent failed")
  // go to standard error.
  halyard::SendDiagnosticsToStandardError(true);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "brindlewave-doctor: %s\n%s", error.c_str(), kUsage);
    return 3;
  }
  if (options.action == Action::Help) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (options.action == Action::Version) {
    printf("brindlewave-doctor %s\n", version);
    return 0;
  }
  DoctorReport report = Examine(options);
  report.version = version;
  const std::string text = options.json ? ReportJson(report) + "\n" : ReportText(report);
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  // Double-clicked, the window would close with the report unread.
  if (AloneInOwnConsole()) WaitForKey();
  return ExitCodeFor(report);
}

}  // namespace doctor
