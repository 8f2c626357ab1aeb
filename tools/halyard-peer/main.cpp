// halyard-peer: a stand-in for the simulator's side of the Halyard interface,
// for trying out and testing programs that drive the simulator.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "json/json_line.h"
#include "log_sink.h"
#include "options.h"
#include "peer_run.h"
#include "pipe_listener.h"
#include "registry_ports.h"
#include "reply_script.h"
#include "socket_listener.h"
#include "startup/no_dialogs.h"

using namespace halyard_peer;

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitRuntimeFailure = 1;
constexpr int kExitBadUsage = 2;
// How long the end of a run waits for sessions to finish their last line.
constexpr DWORD kSessionDrainMs = 5000;

PeerRun* volatile g_run = nullptr;
HANDLE g_finished = nullptr;  // set once the run has cleaned up

BOOL WINAPI OnConsoleControl(DWORD type) {
  PeerRun* run = g_run;
  if (run == nullptr) return FALSE;
  run->RequestStop("console");
  // For a closing console the process ends when this returns: give the main
  // thread time to remove the registered ports first.
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(g_finished, kSessionDrainMs + 1000);
  }
  return TRUE;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  const bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

int Fail(LogSink* log, const std::string& message) {
  fprintf(stderr, "halyard-peer: %s\n", message.c_str());
  if (log != nullptr) log->Write(JsonLine().Str("event", "error").Str("message", message.c_str()).Finish());
  return kExitRuntimeFailure;
}

// Everything that listens, and stops it in order.
struct Listeners {
  std::unique_ptr<PipeListener> pipe;
  std::unique_ptr<SocketListener> tcp4;
  std::unique_ptr<SocketListener> tcp6;
  void Join() {
    if (pipe) pipe->Join();
    if (tcp4) tcp4->Join();
    if (tcp6) tcp6->Join();
  }
};

int Serve(const PeerOptions& options, const std::vector<ScriptRule>& script, LogSink& log) {
  PeerRun run(options, script, log);
  if (!run.Init()) return Fail(&log, "cannot create the stop event");
  Listeners listeners;
  uint16_t registered4 = 0;
  uint16_t registered6 = 0;
  std::string error;
  bool ok = true;
  if (options.use_pipe) {
    listeners.pipe.reset(new PipeListener());
    ok = listeners.pipe->Start(options.pipe_name, &run, &error);
  }
  if (ok && options.use_tcp4) {
    listeners.tcp4.reset(new SocketListener());
    ok = listeners.tcp4->Start(options.tcp4_address, options.tcp4_port, &run, &error);
  }
  if (ok && options.use_tcp6) {
    listeners.tcp6.reset(new SocketListener());
    ok = listeners.tcp6->Start(options.tcp6_address, options.tcp6_port, &run, &error);
  }
  if (ok && options.register_ports) {
    const uint16_t p4 = listeners.tcp4 ? listeners.tcp4->port() : 0;
    const uint16_t p6 = listeners.tcp6 ? listeners.tcp6->port() : 0;
    ok = RegisterPorts(p4, p6, &error);
    if (ok) {
      registered4 = p4;
      registered6 = p6;
    }
  }
  if (!ok) {
    run.RequestStop("failure");
    listeners.Join();
    return Fail(&log, error);
  }

  JsonLine listening;
  listening.Str("event", "listening");
  if (listeners.pipe) listening.Str("pipe", listeners.pipe->path().c_str());
  if (listeners.tcp4) {
    listening.Str("tcp4_address", options.tcp4_address.text.c_str()).Uint("tcp4_port", listeners.tcp4->port());
  }
  if (listeners.tcp6) {
    listening.Str("tcp6_address", options.tcp6_address.text.c_str()).Uint("tcp6_port", listeners.tcp6->port());
  }
  listening.Bool("registered", options.register_ports);
  log.Write(listening.Finish());
  log.Write(JsonLine().Str("event", "ready").Finish());

  g_run = &run;
  const DWORD wait = options.timeout_ms == 0 ? INFINITE : options.timeout_ms;
  if (WaitForSingleObject(run.stop_event(), wait) != WAIT_OBJECT_0) run.RequestStop("timeout");
  listeners.Join();
  const bool drained = run.WaitForSessions(kSessionDrainMs);
  if (registered4 != 0 || registered6 != 0) UnregisterPorts(registered4, registered6);
  log.Write(
      JsonLine().Str("event", "stopped").Str("reason", run.stop_reason()).Bool("sessions_drained", drained).Finish());
  g_run = nullptr;
  if (!drained) {
    // A session thread is stuck in the system; do not wait for it in the
    // destructors.
    SetEvent(g_finished);
    ExitProcess(kExitStopped);
  }
  return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  // No dialog may hold a test run: a crash or a missing disk ends it.
  NoDialogs("halyard-peer");
  PeerOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "halyard-peer: %s\nRun \"halyard-peer --help\" for the options.\n", error.c_str());
    return kExitBadUsage;
  }
  if (options.help) {
    fputs(UsageText(), stdout);
    return kExitStopped;
  }

  std::vector<ScriptRule> script;
  if (!options.script_path.empty()) {
    std::string text;
    if (!ReadWholeFile(options.script_path, &text)) {
      fprintf(stderr, "halyard-peer: cannot read the script \"%s\"\n", options.script_path.c_str());
      return kExitBadUsage;
    }
    if (!ParseScript(text, &script, &error)) {
      fprintf(stderr, "halyard-peer: script \"%s\", %s\n", options.script_path.c_str(), error.c_str());
      return kExitBadUsage;
    }
  }

  LogSink log;
  DWORD log_error = 0;
  if (!options.log_path.empty() && !log.OpenFile(options.log_path, &log_error)) {
    return Fail(nullptr, "cannot write the log \"" + options.log_path + "\" (error " + std::to_string(log_error) + ")");
  }

  g_finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  WSADATA wsa;
  const bool sockets = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  if (!sockets && (options.use_tcp4 || options.use_tcp6)) {
    return Fail(&log, "cannot start Windows Sockets");
  }
  // A system event every millisecond means one: without this, Windows wakes
  // a waiting thread only every 15.6 ms or so.
  const bool fine_timer = options.system_event_every_ms != 0 && timeBeginPeriod(1) == TIMERR_NOERROR;
  const int code = Serve(options, script, log);
  if (fine_timer) timeEndPeriod(1);
  if (sockets) WSACleanup();
  SetEvent(g_finished);
  return code;
}
