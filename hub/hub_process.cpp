// The hub as a process: its options, its listeners, its stop from the
// console or from the named stop event, and its lines on standard error.
#include "hub/hub_process.h"

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "frontend/session_end.h"
#include "frontend/test_control.h"
#include "hub/hub.h"
#include "hub/hub_log.h"
#include "hub/session_work.h"
#include "hub/web_listener.h"
#include "json/json_line.h"

namespace {

HANDLE g_stop = nullptr;  // manual-reset: the hub ends
// The process's one end, never destroyed: a control handler may run at any
// time until the process ends. The carrying thread may be held by the
// simulator connection; the end bounds the wait and terminates after it.
SessionEnd* g_end = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  DWORD wait_ms = 0;
  if (!ControlEventBound(type, &wait_ms)) return FALSE;
  g_end->ControlEvent(wait_ms);
  return TRUE;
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
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (g_stop == nullptr || wake == nullptr) {
    Fail("out of resources");
    return 1;
  }
  g_end = new SessionEnd([] { SetEvent(g_stop); }, ThisProcessEnd());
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
  // Clients and the simulator connection are closed. Unless a control event
  // owns the end, this thread's return ends the process; otherwise it waits
  // here for good.
  g_end->LoopEnded();
  delete hub;
  delete web;
  return 0;
}
