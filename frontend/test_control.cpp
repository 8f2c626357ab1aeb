/*
 * Opens the event named in the environment and starts a thread that waits on it before calling the
 * handler; without a usable name or event, no thread starts.
 */
#include "frontend/test_control.h"

#ifdef BW_TEST_HOOKS
#include <stdlib.h>

namespace {

PHANDLER_ROUTINE g_handler = nullptr;

DWORD WINAPI DeliverTestControl(void* context) {
  HANDLE signal = context;
  char type[16] = {};
  GetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_TYPE", type, sizeof type);
  const DWORD event = static_cast<DWORD>(atoi(type));
  WaitForSingleObject(signal, INFINITE);
  if (g_handler(event) && event == CTRL_CLOSE_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
  return 0;
}

}  // namespace

void StartTestControl(PHANDLER_ROUTINE handler) {
  char name[128] = {};
  const DWORD length = GetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_EVENT", name, sizeof name);
  // When the name does not fit, the call returns the size needed, so 128 or more is refused.
  if (length == 0 || length >= sizeof name) return;
  HANDLE signal = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (signal == nullptr) return;
  // Set before CreateThread, because the new thread calls through it unchecked.
  g_handler = handler;
  HANDLE thread = CreateThread(nullptr, 0, &DeliverTestControl, signal, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}
#else
void StartTestControl(PHANDLER_ROUTINE) {}
#endif
