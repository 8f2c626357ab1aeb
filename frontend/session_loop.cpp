#include "frontend/session_loop.h"

#include <stdlib.h>

#include <deque>
#include <string>

#include "frontend/handle_lines.h"
#include "frontend/session.h"

// Shared by the input thread, the main thread and whoever stops the loop.
// Console and pipe handles cannot be waited on reliably, so one thread blocks
// in the read and hands whole lines over; the main thread waits for them with
// a timeout and dispatches between them. The input thread may still be
// blocked in a read when the loop has returned, and the runtime's exit may
// destroy what the loop owned: each side holds a reference, and the last one
// out deletes the handover.
struct Handover {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;  // a line, the end or a stop; or room for lines
  std::deque<InputLine> lines;
  bool ended = false;    // no more input
  bool stopped = false;  // lines read from now on are dropped
  LONG references = 1;
  LineSource* source = nullptr;  // the input thread's, deleted as it ends

  Handover() {
    InitializeCriticalSection(&lock);
    InitializeConditionVariable(&changed);
  }
  ~Handover() { DeleteCriticalSection(&lock); }
  void Release() {
    if (InterlockedDecrement(&references) == 0) delete this;
  }
};

namespace {

// Lines read ahead of the session at most: a long input file is not read
// into memory faster than its commands are carried out.
constexpr size_t kMaxQueuedLines = 64;

// Hands lines over, waiting for room. False once the loop has stopped: the
// lines are dropped and nothing more is read.
bool Push(Handover* h, std::vector<InputLine>* batch, bool end) {
  EnterCriticalSection(&h->lock);
  for (InputLine& line : *batch) {
    while (h->lines.size() >= kMaxQueuedLines && !h->stopped) {
      SleepConditionVariableCS(&h->changed, &h->lock, INFINITE);
    }
    if (h->stopped) break;
    h->lines.push_back(std::move(line));
  }
  if (end) h->ended = true;
  const bool go_on = !h->stopped;
  LeaveCriticalSection(&h->lock);
  WakeAllConditionVariable(&h->changed);
  batch->clear();
  return go_on;
}

DWORD WINAPI ReadInput(void* context) {
  Handover* h = static_cast<Handover*>(context);
  std::vector<InputLine> batch;
  for (;;) {
    const bool more = h->source->Next(&batch);
    if (!Push(h, &batch, !more) || !more) break;
  }
  delete h->source;
  h->Release();
  return 0;
}

}  // namespace

SessionLoop::SessionLoop() : handover_(new Handover()) {}

SessionLoop::~SessionLoop() { handover_->Release(); }

void SessionLoop::Stop() {
  EnterCriticalSection(&handover_->lock);
  handover_->stopped = true;
  handover_->lines.clear();
  LeaveCriticalSection(&handover_->lock);
  WakeAllConditionVariable(&handover_->changed);
}

bool SessionLoop::Run(LineSource* source, SessionSteps& steps) {
  Handover* h = handover_;
  h->source = source;
  InterlockedIncrement(&h->references);  // the input thread's
  HANDLE reader = CreateThread(nullptr, 0, &ReadInput, h, 0, nullptr);
  if (reader == nullptr) {
    h->ended = true;
    h->source = nullptr;
    delete source;
    InterlockedDecrement(&h->references);  // the loop's own stays
  } else {
    CloseHandle(reader);
  }

  // Lines that keep coming, blank ones too, do not put off the dispatch: it
  // is due kIdleDispatchMs after the last one whatever arrives.
  DWORD last_idle = GetTickCount();
  EnterCriticalSection(&h->lock);
  for (;;) {
    if (h->stopped) break;
    const DWORD since = GetTickCount() - last_idle;
    if (since >= kIdleDispatchMs) {
      LeaveCriticalSection(&h->lock);
      steps.Idle();
      last_idle = GetTickCount();
      EnterCriticalSection(&h->lock);
      continue;
    }
    if (!h->lines.empty()) {
      InputLine line = std::move(h->lines.front());
      h->lines.pop_front();
      LeaveCriticalSection(&h->lock);
      WakeAllConditionVariable(&h->changed);
      steps.Line(line);
      EnterCriticalSection(&h->lock);
      continue;
    }
    if (h->ended) break;
    SleepConditionVariableCS(&h->changed, &h->lock, kIdleDispatchMs - since);
  }
  const bool stopped = h->stopped;
  LeaveCriticalSection(&h->lock);
  steps.End();
  return stopped;
}

namespace {

class SessionOf final : public SessionSteps {
 public:
  explicit SessionOf(Session* session) : session_(session) {}
  void Line(const InputLine& line) override { session_->Line(line); }
  void Idle() override { session_->Idle(); }
  void End() override { session_->End(); }

 private:
  Session* session_;
};

// A stop ends the process within these bounds whatever standard output does:
// the main thread may be blocked for good in a write to a reader that has
// stopped reading. Windows ends a process whose handler has not returned
// about 5 s after a console close, with STATUS_CONTROL_C_EXIT; ending it
// first gives the exit code 0.
constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kCloseWaitMs = 4000;

// The process's loop, never destroyed: the control handler may run at any
// time until the process ends.
SessionLoop* g_loop = nullptr;
HANDLE g_closed = nullptr;  // set once a stopped session has closed its connection

BOOL WINAPI OnConsoleControl(DWORD type) {
  DWORD wait_ms = kStopWaitMs;
  if (type == CTRL_CLOSE_EVENT) {
    wait_ms = kCloseWaitMs;
  } else if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  g_loop->Stop();
  // Returning would leave the process to a main thread that may never come
  // back from a write (Ctrl+C, Ctrl+Break), or let Windows end it with
  // STATUS_CONTROL_C_EXIT (a close). After a stop the main thread never
  // ends the process: this handler alone does, so no two threads race
  // through the runtime's exit.
  WaitForSingleObject(g_closed, wait_ms);
  ExitProcess(0);
}

#ifdef BW_TEST_HOOKS
// Test builds only: a console control event delivered as Windows delivers
// one, on a new thread that runs the handler, once the named event in
// BRINDLEWAVE_TEST_CONTROL_EVENT is set (the test's console cannot send one
// under every host). BRINDLEWAVE_TEST_CONTROL_TYPE is the event's number. A
// handler that returns from a close ends the process as Windows does.
DWORD WINAPI DeliverTestControl(void* context) {
  HANDLE signal = context;
  char type[16] = {};
  GetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_TYPE", type, sizeof type);
  const DWORD event = static_cast<DWORD>(atoi(type));
  WaitForSingleObject(signal, INFINITE);
  if (OnConsoleControl(event) && event == CTRL_CLOSE_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
  return 0;
}

void StartTestControl() {
  char name[128] = {};
  const DWORD length = GetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_EVENT", name, sizeof name);
  if (length == 0 || length >= sizeof name) return;
  HANDLE signal = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (signal == nullptr) return;
  HANDLE thread = CreateThread(nullptr, 0, &DeliverTestControl, signal, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}
#endif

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
  g_closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
#ifdef BW_TEST_HOOKS
  StartTestControl();
#endif
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  Session session(ops, clock, &WriteAnswer);
  SessionOf steps(&session);
  DWORD mode = 0;
  const bool console = GetConsoleMode(input, &mode) != 0;
  if (g_loop->Run(new HandleLines(input, console, console ? GetConsoleCP() : 0, GetACP()), steps)) {
    // Stopped: the control handler that stopped the loop ends the process.
    SetEvent(g_closed);
    for (;;) Sleep(INFINITE);
  }
  return 0;
}
