/*
 * Lets local TCP and pipe clients take turns at one HubWork. Listen opens what the options ask for
 * and starts the accepting thread, which wraps each connection in a stream and adds a client to
 * the shared list under lock_. The thread in Run takes lines from that list, hands them to the
 * work one at a time and removes clients that have finished. While it runs, no other thread takes
 * clients off the list, so it can go on using a client after letting go of the lock.
 */
#include "hub/hub.h"

#include "frontend/session.h"
#include "hub/hub_log.h"
#include "json/json_line.h"

namespace {

// How long the end waits for the clients' threads to close their connections.
constexpr DWORD kCloseClientsMs = 2000;
constexpr DWORD kRefusalWriteMs = 1000;
// Each accepted socket's send buffer: answers beyond it wait in the client's
// queue, where they are counted, so a client that stops reading is found out
// after about kClientOutputLimit bytes, not after what the system would buffer.
constexpr int kSocketSendBuffer = 64 * 1024;

}  // namespace

Hub::Hub(HubWork& work, HANDLE stop, HANDLE wake) : work_(work), stop_(stop), wake_(wake) {
  InitializeCriticalSection(&lock_);
  // Manual-reset: the signal of a finished connect stays until StartPipeConnect clears it for the
  // next instance.
  pipe_connect_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

Hub::~Hub() {
  if (accept_thread_ != nullptr) {
    WaitForSingleObject(accept_thread_, kCloseClientsMs);
    CloseHandle(accept_thread_);
  }
  if (pipe_ != INVALID_HANDLE_VALUE) {
    // The system may still write to pipe_connect_, a member, so a pending connect is cancelled and
    // waited for before the object goes.
    CancelIoEx(pipe_, &pipe_connect_);
    WaitForSingleObject(pipe_connect_.hEvent, kCloseClientsMs);
    CloseHandle(pipe_);
  }
  if (pipe_connect_.hEvent != nullptr) CloseHandle(pipe_connect_.hEvent);
  if (tcp4_event_ != nullptr) CloseHandle(tcp4_event_);
  if (tcp6_event_ != nullptr) CloseHandle(tcp6_event_);
  // Run empties clients_ at its end, so some are left here only if it never got there.
  for (HubClient* client : clients_) client->Release();
  DeleteCriticalSection(&lock_);
}

bool Hub::Listen(const HubOptions& options, std::string* error) {
  if (!lines_ready_.made() || pipe_connect_.hEvent == nullptr) {
    *error = "out of resources";
    return false;
  }
  if (options.tcp) {
    if (!tcp_.Open(options.port, error)) return false;
    tcp4_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    tcp6_event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // WSAEventSelect also makes the listeners non-blocking, which AcceptTcp needs for its loop to
    // end.
    if (tcp4_event_ == nullptr || tcp6_event_ == nullptr || WSAEventSelect(tcp_.v4(), tcp4_event_, FD_ACCEPT) != 0 ||
        (tcp_.v6() != INVALID_SOCKET && WSAEventSelect(tcp_.v6(), tcp6_event_, FD_ACCEPT) != 0)) {
      *error = "cannot wait for TCP clients";
      return false;
    }
    listen_tcp_ = true;
  }
  if (options.pipe) {
    if (!pipes_.OpenFirst(options.pipe_name, &pipe_, error)) return false;
    if (!StartPipeConnect()) {
      *error = "cannot wait for pipe clients, error " + std::to_string(GetLastError());
      return false;
    }
    listen_pipe_ = true;
  }
  // Started last, because the thread reads the listen flags and pipe_ without a lock; from here
  // until the destructor pipe_ is that thread's.
  accept_thread_ = CreateThread(nullptr, 0, &AcceptMain, this, 0, nullptr);
  if (accept_thread_ == nullptr) {
    *error = "cannot start the thread that accepts clients";
    return false;
  }
  return true;
}

std::string Hub::ListeningLine(const char* stop_event) const {
  JsonLine line;
  line.Str("event", "listening").Uint("pid", GetCurrentProcessId());
  if (listen_tcp_) {
    line.Str("tcp4", "127.0.0.1");
    if (tcp_.v6() != INVALID_SOCKET) line.Str("tcp6", "::1");
    line.Uint("port", tcp_.port());
  }
  if (listen_pipe_) line.Str("pipe", pipes_.path().c_str());
  if (stop_event != nullptr) line.Str("stop_event", stop_event);
  return line.Finish();
}

bool Hub::StartPipeConnect() {
  ResetEvent(pipe_connect_.hEvent);
  pipe_connected_at_once_ = false;
  // An overlapped connect normally returns zero with ERROR_IO_PENDING, which is the good case: the
  // event is set once a client comes.
  const DWORD error = ConnectNamedPipe(pipe_, &pipe_connect_) ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_IO_PENDING) return true;
  if (error != ERROR_SUCCESS && error != ERROR_PIPE_CONNECTED) return false;
  // A client that came between the instance's making and this call: no
  // operation is pending, and the OVERLAPPED holds no result to ask for.
  pipe_connected_at_once_ = true;
  SetEvent(pipe_connect_.hEvent);
  return true;
}

DWORD WINAPI Hub::AcceptMain(void* self) {
  static_cast<Hub*>(self)->Accept();
  return 0;
}

void Hub::Accept() {
  for (;;) {
    HANDLE waits[4];
    DWORD count = 0;
    // First in the array: when several handles are set the wait returns the lowest index, so a
    // stop wins over new clients.
    waits[count++] = stop_;
    if (listen_tcp_) waits[count++] = tcp4_event_;
    if (listen_tcp_ && tcp_.v6() != INVALID_SOCKET) waits[count++] = tcp6_event_;
    if (listen_pipe_ && pipe_ != INVALID_HANDLE_VALUE) waits[count++] = pipe_connect_.hEvent;
    const DWORD r = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return;
    // Handles are compared, not indexes, because the place depends on what is open: the pipe's
    // event is at 1 without TCP, at 2 with IPv4 alone and at 3 with both.
    HANDLE fired = waits[r - WAIT_OBJECT_0];
    if (fired == tcp4_event_) AcceptTcp(tcp_.v4(), tcp4_event_);
    if (fired == tcp6_event_) AcceptTcp(tcp_.v6(), tcp6_event_);
    if (fired != pipe_connect_.hEvent) continue;

    DWORD unused = 0;
    HANDLE connected = pipe_;
    const bool ok = pipe_connected_at_once_ || GetOverlappedResult(connected, &pipe_connect_, &unused, FALSE) != 0;
    // The next instance first: the name is never without one.
    pipe_ = pipes_.Next();
    if (ok) {
      ULONG pid = 0;
      GetNamedPipeClientProcessId(connected, &pid);
      Admit(PipeStream(connected), "pipe", "pid " + std::to_string(pid));
    } else {
      CloseHandle(connected);
    }
    if (pipe_ == INVALID_HANDLE_VALUE || !StartPipeConnect()) {
      WriteHubLog(JsonLine()
                      .Str("event", "error")
                      .Str("error", "no more pipe clients: cannot make the next pipe instance")
                      .Code("code", GetLastError())
                      .Finish());
      if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
      // Keeps the pipe's event out of later waits, which would return at once if it is still set;
      // TCP clients are still accepted.
      pipe_ = INVALID_HANDLE_VALUE;
    }
  }
}

void Hub::AcceptTcp(SOCKET listener, HANDLE event) {
  WSANETWORKEVENTS events;
  WSAEnumNetworkEvents(listener, event, &events);
  // One signal can stand for several connections, so accept is repeated until it has no more to
  // give.
  for (;;) {
    sockaddr_storage address = {};
    int length = sizeof address;
    SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (s == INVALID_SOCKET) return;  // none left (would block), or a failed one
    // The accepted socket inherits the listener's event selection: take it
    // off, and back to blocking mode for plain overlapped calls.
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    const int buffer = kSocketSendBuffer;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
    // Answers are short lines, each awaited: none waits for the next.
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    Admit(SocketStream(s), "tcp", SocketAddressText(reinterpret_cast<sockaddr*>(&address)));
  }
}

void Hub::Admit(HubStream* stream, const char* via, const std::string& peer) {
  // Once admitted, the stream belongs to the client; a refused one is still owned here and must be
  // closed and deleted. This is the accepting thread, so the next connection waits until the
  // refusal is done.
  if (AdmitClient(stream, via, peer)) return;
  stream->WriteNow("{\"error\":\"too many clients: the hub serves 64 at once\"}\n", kRefusalWriteMs);
  stream->Close(true);
  delete stream;
  WriteHubLog(JsonLine()
                  .Str("event", "client_refused")
                  .Str("via", via)
                  .Str("peer", peer.c_str())
                  .Str("why", "64 clients")
                  .Finish());
}

bool Hub::AdmitClient(HubStream* stream, const char* via, const std::string& peer) {
  EnterCriticalSection(&lock_);
  HubClient* client = nullptr;
  uint64_t id = 0;
  // The test of closing_ and the insertion share one hold of lock_, so the end of Run either finds
  // this client in the list or the client is refused. A refused client uses up no number.
  if (!closing_ && clients_.size() < kMaxHubClients) {
    id = next_id_++;
    client = new HubClient(stream, id, &lines_ready_);
    clients_.push_back(client);
  }
  LeaveCriticalSection(&lock_);
  if (client == nullptr) return false;
  WriteHubLog(JsonLine().Str("event", "client").Uint("client", id).Str("via", via).Str("peer", peer.c_str()).Finish());
  // A client whose thread did not start stays listed: closed and without lines it counts as
  // finished, and the signal below gets Run to sweep it.
  if (!client->Start()) client->Close("out of resources");
  SetEvent(lines_ready_.event());
  return true;
}

bool Hub::NextLine(HubClient** client, InputLine* line) {
  EnterCriticalSection(&lock_);
  const size_t count = clients_.size();
  bool found = false;
  for (size_t i = 0; i < count && !found; ++i) {
    // With three clients and turn_ 2 the order is 2, 0, 1; if 0 has a line, turn_ becomes 1. turn_
    // may equal the count, and the remainder brings it back to 0.
    const size_t at = (turn_ + i) % count;
    HubClient* c = clients_[at];
    // Waiting is asked first because TakeLine removes the line: a client passed over here keeps
    // its lines queued.
    if (work_.Waiting(c) || !c->TakeLine(line)) continue;
    *client = c;
    turn_ = at + 1;
    found = true;
  }
  LeaveCriticalSection(&lock_);
  return found;
}

void Hub::Sweep() {
  std::vector<HubClient*> gone;
  EnterCriticalSection(&lock_);
  for (size_t i = 0; i < clients_.size();) {
    if (clients_[i]->Finished()) {
      gone.push_back(clients_[i]);
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
      // With turn_ 3 and the client at 1 erased, the one that was at 3 is now at 2; without this
      // step it would lose its turn.
      if (turn_ > i) --turn_;
    } else {
      ++i;
    }
  }
  LeaveCriticalSection(&lock_);
  for (HubClient* client : gone) {
    // The order matters: the work lets go of the client, then Forgotten allows its thread to
    // finish its output and close, and after Release the pointer must not be used.
    work_.Forget(client);
    client->Forgotten();
    client->Release();
  }
}

bool Hub::CarryNext() {
  Sweep();
  HubClient* client = nullptr;
  InputLine line;
  if (!NextLine(&client, &line)) return false;
  work_.Line(client, line);
  return true;
}

void Hub::Run() {
  DWORD last_idle = GetTickCount();
  HANDLE stop_or_wake[2] = {stop_, wake_};
  const DWORD checks = wake_ != nullptr ? 2 : 1;
  for (;;) {
    // One look at the stop and at what the simulator sent, per line carried.
    const DWORD seen = WaitForMultipleObjects(checks, stop_or_wake, FALSE, 0);
    if (seen == WAIT_OBJECT_0) break;
    // Unsigned subtraction stays right when GetTickCount wraps to 0. Checking the age on each pass
    // makes Idle run even while clients keep lines coming.
    const DWORD since = GetTickCount() - last_idle;
    if (seen == WAIT_OBJECT_0 + 1 || since >= kIdleDispatchMs) {
      work_.Idle();
      last_idle = GetTickCount();
      continue;
    }
    if (CarryNext()) continue;
    // Nothing to carry out: one more look after saying so, then wait.
    lines_ready_.GoingToWait();
    if (CarryNext()) {
      lines_ready_.Awake();
      continue;
    }
    HANDLE waits[3] = {stop_, lines_ready_.event(), wake_};
    // The larger values of since took the branch above, so this subtraction cannot wrap.
    const DWORD r = WaitForMultipleObjects(wake_ != nullptr ? 3 : 2, waits, FALSE, kIdleDispatchMs - since);
    lines_ready_.Awake();
    // wake_ is auto-reset and this wait has used up its signal: the look at the top would not see
    // it, so Idle is called here.
    if (r == WAIT_OBJECT_0 + 2) {
      work_.Idle();
      last_idle = GetTickCount();
    }
  }

  // The end: clients get nothing more, their connections close, then the
  // simulator's does.
  std::vector<HubClient*> clients;
  EnterCriticalSection(&lock_);
  closing_ = true;
  clients.swap(clients_);
  LeaveCriticalSection(&lock_);
  // All are told to close before the first is waited for, so the connections close side by side.
  for (HubClient* client : clients) client->Close("hub stopped");
  work_.End();
  const DWORD start = GetTickCount();
  for (HubClient* client : clients) {
    const DWORD spent = GetTickCount() - start;
    // The clients share one limit: with 1500 ms spent the next gets 500, and from 2000 on it gets
    // 0, a mere check.
    client->WaitClosed(spent < kCloseClientsMs ? kCloseClientsMs - spent : 0);
    work_.Forget(client);
    // A client not closed in time outlives this, since its running thread holds a reference of its
    // own.
    client->Release();
  }
}
