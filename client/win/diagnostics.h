#pragma once
// Where the client prints the few lines it writes itself (a pipe channel's
// "CreateEvent failed with %d."): standard output, where a one-command run
// has always had them, or standard error, for a session whose standard
// output carries one answer per line and nothing else.
#include <stdio.h>

namespace halyard {

// From now on the client's own lines go to standard error (true) or to
// standard output (false, the start).
void SendDiagnosticsToStandardError(bool to_standard_error);
// The stream those lines go to now.
FILE* DiagnosticStream();

}  // namespace halyard
