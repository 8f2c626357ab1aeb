// brindlewave-doctor: tells why a command of brindlewave-direct or
// brindlewave-dll cannot reach the simulator. Unlike the two programs it
// prints a report; its exit code sums the report up.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "command_line.h"
#include "console_pause.h"
#include "examination.h"
#include "json_report.h"
#include "product_version.h"
#include "startup/no_dialogs.h"
#include "text_report.h"

int main(int argc, char** argv) {
  // No dialog may hold the run: a crash or a missing disk ends it.
  NoDialogs("brindlewave-doctor");
  doctor::Options options;
  std::string error;
  if (!doctor::ParseOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "brindlewave-doctor: %s\n%s", error.c_str(), doctor::kUsage);
    return 3;
  }
  if (options.action == doctor::Action::Help) {
    fputs(doctor::kUsage, stdout);
    return 0;
  }
  if (options.action == doctor::Action::Version) {
    printf("brindlewave-doctor %s\n", BW_PRODUCT_VERSION);
    return 0;
  }
  doctor::DoctorReport report = doctor::Examine(options);
  report.version = BW_PRODUCT_VERSION;
  const std::string text = options.json ? doctor::ReportJson(report) + "\n" : doctor::ReportText(report);
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  // Double-clicked, the window would close with the report unread.
  if (doctor::AloneInOwnConsole()) doctor::WaitForKey();
  return doctor::ExitCodeFor(report);
}
