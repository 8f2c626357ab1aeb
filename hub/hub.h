#pragma once
// The hub: many local clients share one session. A thread of its own
// accepts TCP and pipe clients; each client's thread reads and cuts its
// lines and writes its answers (hub_client.h); the carrying thread, the one
// that calls Run, carries out one line at a time, one line per client per
// turn, against the one HubWork.
#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "hub/hub_client.h"
#include "hub/hub_options.h"
#include "hub/hub_work.h"
#include "hub/lines_ready.h"
#include "hub/listen_points.h"

constexpr size_t kMaxHubClients = 64;

class Hub {
 public:
  // `stop` (manual-reset) ends Run; `wake` (auto-reset, may be null) is the
  // session's: set when the simulator sent something.
  Hub(HubWork& work, HANDLE stop, HANDLE wake);
  // After `stop` was set (the thread that accepts clients waits for it).
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Takes the port and the pipe name. False with *error set; nothing is held then.
  bool Listen(const HubOptions& options, std::string* error);
  // The JSON line that says where it listens (and, given, the stop event's name).
  std::string ListeningLine(const char* stop_event = nullptr) const;
  uint16_t port() const { return tcp_.port(); }
  const std::string& pipe_path() const { return pipes_.path(); }

  // Takes a client that came another way (the web listener's WebSocket
  // clients), under the same limits and turns: false when the hub is full or
  // ending, and then the stream is still the caller's. Any thread.
  bool AdmitClient(HubStream* stream, const char* via, const std::string& peer);

  // The carrying loop, until `stop` is set. Then: clients closed (nothing
  // more reaches them), the work ended, the listeners closed.
  void Run();

 private:
  static DWORD WINAPI AcceptMain(void* self);
  void Accept();
  void AcceptTcp(SOCKET listener, HANDLE event);
  bool StartPipeConnect();
  void Admit(HubStream* stream, const char* via, const std::string& peer);
  bool NextLine(HubClient** client, InputLine* line);
  void Sweep();
  // Gone clients swept, then one line of the next client that has one
  // carried out. False when no client had a line.
  bool CarryNext();

  HubWork& work_;
  HANDLE stop_;
  HANDLE wake_;
  LinesReady lines_ready_;  // a client has a line or has ended

  bool listen_tcp_ = false;
  bool listen_pipe_ = false;
  TcpListeners tcp_;
  PipeInstances pipes_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;  // the instance waiting for a client
  OVERLAPPED pipe_connect_ = {};
  bool pipe_connected_at_once_ = false;
  HANDLE tcp4_event_ = nullptr;
  HANDLE tcp6_event_ = nullptr;
  HANDLE accept_thread_ = nullptr;

  CRITICAL_SECTION lock_;
  // Guarded by lock_ (taken before a client's own lock, never after).
  std::vector<HubClient*> clients_;
  size_t turn_ = 0;  // the client whose line comes next, if it has one
  uint64_t next_id_ = 1;
  bool closing_ = false;
};
