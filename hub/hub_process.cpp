// The hub as a process: its options, its listeners, its stop from the
// console or from the named stop event, and its lines on standard error.
#include "hub/hub_process.h"

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "frontend/test_control.h"
#include "hub/hub.h"
#include "hub/hub_log.h"
#include "hub/session_work.h"
#include "hub/web_listener.h"
#include "json/json_line.h"

namespace {

// A stop ends the process within these bounds, as a session's does: the
// carrying thread may be held by the simulator connection. Windows ends a
// process about 5 s after a console close; ending it first gives exit code 0.
constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kCloseWaitMs = 4000;

HANDLE g_stop = nullptr;    // manual-reset: the hub ends
HANDLE g_closed = nullptr;  // set once the stopped hub has closed everything
// Who ends the process: 1 the control handler, 2 the main thread. Only one
// thread runs the runtime's exit.
volatile LONG g_ender = 0;

BOOL WINAPI OnConsoleControl(DWORD type) {
  DWORD wait_ms = kStopWaitMs;
  if (type == CTRL_CLOSE_EVENT) {
    wait_ms = kCloseWaitMs;
  } else if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  if (InterlockedCompareExchange(&g_ender, 1, 0) != 0) {
    Sleep(INFINITE);  // the main thread is ending the process already
  }
  SetEvent(g_stop);
  WaitForSingleObject(g_closed, wait_ms);
  ExitProcess(0);
}

void Fail(const std::string& why) { WriteHubLog(JsonLine().Str("event", "error").Str("error", why.c_str()).Finish()); }

}  // namespace

int RunHub(int argc, const char* const* argv, const HalyardOps& ops, FrontendClock& clock) {
  HubOptions options;
  std::string error;
  if (!ParseHubOptions(argc, argv, &options, &error)) {
    Fail(error);
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    Fail("cannot start Windows Sockets");
    return 1;
  }
  // The windowless twin has no console to stop it: a program of the same
  // user sets this event (named in the listening line).
  const std::string stop_name = "Local\\Brindlewave-hub-stop-" + std::to_string(GetCurrentProcessId());
  g_stop = CreateEventA(nullptr, TRUE, FALSE, stop_name.c_str());
  g_closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (g_stop == nullptr || g_closed == nullptr || wake == nullptr) {
    Fail("out of resources");
    return 1;
  }
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  StartTestControl(&OnConsoleControl);

  std::unique_ptr<HubWork> work = MakeSessionWork(ops, clock, wake);
  Hub* hub = new Hub(*work, g_stop, wake);
  if (!hub->Listen(options, &error)) {
    Fail(error);
    return 1;  // the process's end lets go of whatever was taken
  }
  WriteHubLog(hub->ListeningLine(stop_name.c_str()));
  WebListener* web = nullptr;
  if (options.web.on) {
    web = new WebListener(*hub, options.web);
    if (!web->Start(&error)) {
      Fail(error);
      return 1;
    }
    WriteHubLog(web->ReadyLine());
  }
  hub->Run();
  // The hub has closed its clients, the web ones too: their connections
  // close before the web listener's thread ends.
  if (web != nullptr) web->Stop();
  if (InterlockedCompareExchange(&g_ender, 2, 0) != 0) {
    // Stopped by the control handler, which ends the process.
    SetEvent(g_closed);
    for (;;) Sleep(INFINITE);
  }
  delete hub;
  delete web;
  return 0;
}
