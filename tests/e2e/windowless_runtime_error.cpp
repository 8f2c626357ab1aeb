// A windowless program (GUI subsystem, as the twins are) that starts as every
// shipped program does and then hits an error the C runtime reports itself:
// a failed assert. The runtime must send its report to standard error, not to
// a message box nobody sees. First it says on standard output where the
// runtime sends such reports, in the runtime's own answer: under Wine the
// assert's text reaches standard error under no setting, so the text alone
// shows nothing there.
#include <windows.h>

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "startup/no_dialogs.h"

// With the argument "mode" it only says where the reports go, and ends.
int main(int argc, char** argv) {
  NoDialogs("windowless-runtime-error");
  char text[32];
  snprintf(text, sizeof text, "error mode %d\n", _set_error_mode(_REPORT_ERRMODE));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  if (argc == 2 && strcmp(argv[1], "mode") == 0) return 0;
  _assert("a runtime-reported error", __FILE__, __LINE__);
  return 0;
}
