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
// Portable (no windows.h): the loop that reads the input and waits for it
// lives in session_loop.cpp.
#include <stdint.h>

#include <functional>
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

class Session {
 public:
  // `answer` receives each answer line, line feed included.
  Session(const HalyardOps& ops, FrontendClock& clock,
          std::function<void(const std::string&)> answer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Carries out one input line (a blank one is skipped without an answer).
  void Line(const InputLine& line);
  // Hands what the simulator sent to the session, so that nothing piles up
  // while no command comes.
  void Idle();
  // End of the session: closes the connection if one is open, and forgets
  // what it remembered, as a lost connection is forgotten.
  void End();

  bool connected() const { return handle_ != nullptr; }

 private:
  struct Answer;

  // Dispatches; a failed dispatch means the connection is gone, and it is
  // closed. False when it was.
  bool DispatchOrDrop();
  void Drop();
  bool Connect();
  void Carry(const std::vector<std::string>& words, Answer* answer);
  void Write(const Answer& answer);

  const HalyardOps& ops_;
  FrontendClock& clock_;
  std::function<void(const std::string&)> answer_;

  ConnectionHandle handle_ = nullptr;
  // What belongs to the open connection, forgotten with it.
  ConnectionMemory memory_;
};
