// brindlewave-direct: the client linked into the program prints to standard
// error from the session's start on.
#include "frontend/session_start.h"

#include "client/win/diagnostics.h"

void PrepareClientForSession() { halyard::SendDiagnosticsToStandardError(true); }
