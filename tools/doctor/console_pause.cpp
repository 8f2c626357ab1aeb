#include "console_pause.h"

#include <windows.h>

#include <stdio.h>

namespace doctor {

bool AloneInOwnConsole() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return false;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
  // A command interpreter that started us shares the console; the count is
  // all that is needed, so a list of two entries is room enough.
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
  fputs("\nPress a key to close this window.\n", stdout);
  fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    // Blocks until the console has input; mouse and focus events are skipped.
    if (!ReadConsoleInputA(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace doctor
