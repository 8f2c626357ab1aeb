// brindlewave-dll: nothing of the platform library is ours to move.
#include "frontend/session_start.h"

void PrepareClientForSession() {}
