#pragma once
// Test builds only (BW_TEST_HOOKS): a console control event delivered as
// Windows delivers one, on a new thread that runs `handler`, once the named
// event in BRINDLEWAVE_TEST_CONTROL_EVENT is set (the test's console cannot
// send one under every host). BRINDLEWAVE_TEST_CONTROL_TYPE is the event's
// number. A handler that returns from a close ends the process as Windows
// does. In the shipped programs this does nothing.
#include <windows.h>

void StartTestControl(PHANDLER_ROUTINE handler);
