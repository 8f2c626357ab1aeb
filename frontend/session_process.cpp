// The programs' session process: standard input and output, and the end by
// Ctrl+C, Ctrl+Break or the console's closing.
#include "frontend/session_process.h"

#include <string>

#include "frontend/handle_lines.h"
#include "frontend/session.h"
#include "frontend/session_end.h"
#include "frontend/session_loop.h"
#include "frontend/test_control.h"

namespace {

class SessionOf final : public SessionSteps {
 public:
  explicit SessionOf(Session* session) : session_(session) {}
  void Line(const InputLine& line) override { session_->Line(line); }
  void Idle() override { session_->Idle(); }
  void End() override { session_->End(); }
  bool Ready() override { return !session_->Waiting(); }

 private:
  Session* session_;
};

// The process's loop and end, never destroyed: the control handler may run
// at any time until the process ends.
SessionLoop* g_loop = nullptr;
SessionEnd* g_end = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  DWORD wait_ms = 0;
  if (!ControlEventBound(type, &wait_ms)) return FALSE;
  // Returning would leave the process to a main thread that may never come
  // back from a write (Ctrl+C, Ctrl+Break), or let Windows end it with
  // STATUS_CONTROL_C_EXIT (a close): the session's end does not return.
  g_end->ControlEvent(wait_ms);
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
  g_loop = new SessionLoop();
  g_end = new SessionEnd([] { g_loop->Stop(); }, ThisProcessEnd());
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  StartTestControl(&OnConsoleControl);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  Session session(ops, clock, &WriteAnswer);
  session.SetWakeEvent(g_loop->wake());
  SessionOf steps(&session);
  DWORD mode = 0;
  LineSource* source = nullptr;
  if (GetConsoleMode(input, &mode)) {
    source = new HandleLines(ConsoleTextOf(input), GetACP());
  } else {
    source = new HandleLines(input);
  }
  g_loop->Run(source, steps);
  // The session has closed. Unless a control event owns the end, this
  // thread's return ends the process; otherwise it waits here for good.
  g_end->LoopEnded();
  return 0;
}
