#pragma once
// Session mode: many commands over one connection, one JSON answer per line.
//
// The connection is opened by the first command and kept; a command that
// finds it lost (a dispatch call fails with the close status) closes it and
// opens again, at most once per command. Each command is carried out by the
// one-command run's runner (command_runner.h) with what this connection
// remembers: each row's event and each Event name is mapped once per
// connection; SimRunning subscribes once per connection and answers from the
// latest state the simulator sent, waiting up to 2000 ms only while none has
// come. Texts go out as in the one-command run, without the wait after them.
// Each answer's code is the one-command run's exit code.
//
// Hearing the simulator: "Watch NAME" subscribes to the system event NAME
// once per connection; every event record of it is written at once to each
// client that watches it, {"watch":"NAME","data":D}. Once anything is
// watched, the session stays connected: a connection that ends is reported,
// {"connection":"lost"}, opened again about once a second by the idle step,
// reported, {"connection":"open"}, and every watched name subscribed again.
// While it is lost, commands are answered "no connection" without an Open of
// their own. "WaitFor NAME [MS]" holds its client's next lines until the
// event comes or MS run out; other clients go on.
//
// Several clients may share one session (the hub): answers and watch lines
// go to the client whose line it was, or that watches; "line" is counted
// per client by whoever cuts its lines.
//
// Portable (no windows.h): the loop that reads the input and waits for it
// lives in session_loop.cpp.
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/clock.h"
#include "frontend/connection_memory.h"
#include "frontend/halyard_ops.h"
#include "frontend/input_lines.h"

constexpr const char* kSessionWord = "--session";
constexpr size_t kMaxLineWords = 3;
// While it waits for input the session dispatches at least this often.
constexpr uint32_t kIdleDispatchMs = 100;
// While watched names have no connection, an Open is tried this often.
constexpr uint32_t kReconnectPeriodMs = 1000;

// One party that sends lines and reads what the session writes: the
// session's standard output, or one client of a hub.
class SessionClient {
 public:
  virtual ~SessionClient() = default;
  // Whole lines, each with its line feed (several watch lines of one
  // dispatch come in one call). Called on the session's thread.
  virtual void Write(const std::string& lines) = 0;
};

class Session {
 public:
  // Clients are named per line (the hub).
  Session(const HalyardOps& ops, FrontendClock& clock);
  // One client, whose lines `answer` receives (line feed included).
  Session(const HalyardOps& ops, FrontendClock& clock,
          std::function<void(const std::string&)> answer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Given to every Open: set by the connection when a record arrives or it
  // breaks, so that the waiter runs Idle at once. Null: none.
  void SetWakeEvent(void* event) { wake_event_ = event; }

  // Carries out one input line of `client` (a blank one is skipped without
  // an answer). Not while Waiting(client).
  void Line(SessionClient* client, const InputLine& line);
  void Line(const InputLine& line);  // the one client
  // A WaitFor of `client` is still open: its next line waits.
  bool Waiting(const SessionClient* client) const;
  bool Waiting() const;  // the one client
  // Hands what the simulator sent to the clients (watch lines, WaitFor's
  // end), ends WaitFors whose time ran out, and, while watched names have no
  // connection, tries to open one when a try is due.
  void Idle();
  // The client is gone: nothing more is written to it, its watches end and a
  // WaitFor of its is dropped. The simulator keeps the subscriptions.
  void Forget(SessionClient* client);
  // End of the session: closes the connection if one is open, and forgets
  // what it remembered, as a lost connection is forgotten.
  void End();

  bool connected() const { return handle_ != nullptr; }

 private:
  struct Answer;
  struct PendingWait {
    std::string name;
    uint64_t line = 0;
    uint32_t start = 0;
    uint32_t ms = 0;
  };
  class OneClient;

  // Dispatches; a failed dispatch (or a quit record while watching) means
  // the connection is gone, and it is closed. False when it was.
  bool DispatchOrDrop();
  // Writes the watch lines and ends the WaitFors of what the connection
  // brought; a quit record while something is watched ends the connection.
  void Deliver();
  void Drop();
  bool Connect();
  // Subscribes NAME once per connection; false, with the answer's code and
  // error, when it could not.
  bool Subscribe(const std::string& name, Answer* answer);
  void Resubscribe();
  void Lost();
  void Carry(SessionClient* client, const std::vector<std::string>& words, Answer* answer);
  void CarryWatch(SessionClient* client, const std::vector<std::string>& words, Answer* answer);
  void CarryWaitFor(SessionClient* client, const std::vector<std::string>& words, uint64_t line,
                    Answer* answer);
  void EndWait(SessionClient* client, uint32_t code, const char* error);
  void Write(SessionClient* client, const Answer& answer);
  bool StaysConnected() const { return !watchers_.empty(); }

  const HalyardOps& ops_;
  FrontendClock& clock_;
  OneClient* one_ = nullptr;  // the one client of the single-client form
  void* wake_event_ = nullptr;

  ConnectionHandle handle_ = nullptr;
  // What belongs to the open connection, forgotten with it.
  ConnectionMemory memory_;

  // Watched names and who watches each; outlives connections.
  std::map<std::string, std::set<SessionClient*>> watchers_;
  std::map<SessionClient*, PendingWait> waits_;
  // Watched names lost their connection: Idle tries to open one every
  // kReconnectPeriodMs after `last_try_`.
  bool lost_ = false;
  uint32_t last_try_ = 0;
};
