#include "frontend/session_loop.h"

#include <windows.h>

#include <deque>
#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session.h"

namespace {

// Lines read ahead of the session at most: a long input file is not read
// into memory faster than its commands are carried out.
constexpr size_t kMaxQueuedLines = 64;
// A console close ends the process when its handler returns: the handler
// waits this long at most for the session to close its connection.
constexpr DWORD kCtrlCloseWaitMs = 10000;

// Shared by the input thread, the console's control handler and the main
// thread. Console and pipe handles cannot be waited on reliably, so one
// thread blocks in ReadFile and hands whole lines over; the main thread waits
// for them with a timeout and dispatches between them.
struct Handover {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;  // a line, the end or a stop; or room for lines
  std::deque<InputLine> lines;
  bool ended = false;       // no more input
  bool stopped = false;     // Ctrl+C, Ctrl+Break or the console's closing
  HANDLE closed = nullptr;  // set once the session has closed its connection
};

Handover g_handover;

void Push(std::vector<InputLine>* batch, bool end) {
  // Bytes that end no line wake nobody: a wake without a line would put off
  // the main thread's next idle dispatch.
  if (batch->empty() && !end) return;
  EnterCriticalSection(&g_handover.lock);
  for (InputLine& line : *batch) {
    while (g_handover.lines.size() >= kMaxQueuedLines && !g_handover.stopped) {
      SleepConditionVariableCS(&g_handover.changed, &g_handover.lock, INFINITE);
    }
    g_handover.lines.push_back(std::move(line));
  }
  if (end) g_handover.ended = true;
  LeaveCriticalSection(&g_handover.lock);
  WakeAllConditionVariable(&g_handover.changed);
  batch->clear();
}

DWORD WINAPI ReadInput(void* /*unused*/) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool console = GetFileType(input) == FILE_TYPE_CHAR;
  InputLines cutter;
  std::vector<InputLine> batch;
  std::vector<char> buffer(4096);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      // A console read is broken off by Ctrl+C; the control handler decides.
      if (console && GetLastError() == ERROR_OPERATION_ABORTED) continue;
      break;  // a broken pipe or a bad handle: the end of input
    }
    if (got == 0) break;
    cutter.Feed(buffer.data(), got, &batch);
    bool end = false;
    if (console) {
      // Ctrl+Z alone on a console line ends the input, as for the C runtime.
      for (size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].text == "\x1a") {
          batch.resize(i);
          end = true;
          break;
        }
      }
    }
    Push(&batch, end);
    if (end) return 0;
  }
  cutter.Finish(&batch);
  Push(&batch, true);
  return 0;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  EnterCriticalSection(&g_handover.lock);
  g_handover.stopped = true;
  LeaveCriticalSection(&g_handover.lock);
  WakeAllConditionVariable(&g_handover.changed);
  // Returning lets a console close end the process: first the session closes.
  WaitForSingleObject(g_handover.closed, kCtrlCloseWaitMs);
  return TRUE;
}

void WriteAnswer(const std::string& line) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  // Unbuffered: each answer reaches the reader as soon as it is made. A
  // reader that has gone changes nothing for the session.
  WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int RunSession(const HalyardOps& ops, FrontendClock& clock) {
  InitializeCriticalSection(&g_handover.lock);
  InitializeConditionVariable(&g_handover.changed);
  g_handover.closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  HANDLE reader = CreateThread(nullptr, 0, &ReadInput, nullptr, 0, nullptr);
  if (reader == nullptr) g_handover.ended = true;

  Session session(ops, clock, &WriteAnswer);
  EnterCriticalSection(&g_handover.lock);
  for (;;) {
    if (g_handover.stopped) break;
    if (!g_handover.lines.empty()) {
      InputLine line = std::move(g_handover.lines.front());
      g_handover.lines.pop_front();
      LeaveCriticalSection(&g_handover.lock);
      WakeAllConditionVariable(&g_handover.changed);
      session.Line(line);
      EnterCriticalSection(&g_handover.lock);
      continue;
    }
    if (g_handover.ended) break;
    if (!SleepConditionVariableCS(&g_handover.changed, &g_handover.lock, kIdleDispatchMs)) {
      // Nothing came within the period: what the simulator sent is taken now.
      LeaveCriticalSection(&g_handover.lock);
      session.Idle();
      EnterCriticalSection(&g_handover.lock);
    }
  }
  LeaveCriticalSection(&g_handover.lock);
  session.End();
  SetEvent(g_handover.closed);
  // The input thread may still be blocked in a read; the process's end stops it.
  if (reader != nullptr) CloseHandle(reader);
  return 0;
}
