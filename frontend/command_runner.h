#pragma once
// Carries out one command over an open connection: the one place for the
// one-command run (one_command.cpp) and the session (session.cpp). The two
// differ only in what they keep and what comes after:
// - the connection's memory (ConnectionMemory): a one-command run has a fresh
//   one, so every row maps its event and SimRunning subscribes and waits; a
//   session keeps it per connection, so each row's event and each Event name
//   is mapped once and SimRunning answers from the latest state;
// - after the command, the one-command run waits 5000 ms when a text went out
//   and closes (not after SimRunning); the session goes on at once;
// - in a session a failed dispatch call ends SimRunning's wait (the session
//   then closes the connection); the one-command run waits on.
// The code is always the one-command run's exit code for that command.
//
// Portable (no windows.h).
#include <stdint.h>

#include <string>
#include <vector>

#include "frontend/clock.h"
#include "frontend/connection_memory.h"
#include "frontend/halyard_ops.h"

enum class RunMode { OneCommand, Session };

// The client name of every Open, and the confirmation text's type and time.
constexpr const char* kClientName = "Brindlewave";
constexpr uint32_t kTextType = 0x101;
constexpr float kTextSeconds = 5.0f;

// The code of a command whose arguments are refused (Event, Watch, WaitFor).
constexpr int32_t kRefusedArgumentsCode = 2;

struct CommandOutcome {
  int32_t code = 0;
  bool sent = false;        // every operation of the command returned success
  bool text_shown = false;  // a confirmation text went out
  bool probe = false;       // SimRunning
  bool subscription_refused = false;
  bool lost = false;    // SimRunning's wait found the connection gone (session)
  std::string sim;      // SimRunning's answer in words
  std::string refused;  // why the command was refused without being carried out
};

// Arguments refused before anything is opened: true, with the reason.
// words[0] is the command word.
bool RefuseArguments(const std::vector<std::string>& words, std::string* why);

// The code when no connection could be opened: 0, but 1 for Event, Watch
// and WaitFor.
int32_t CodeWithoutConnection(const std::string& word);

// words: the command word and up to three arguments; a missing argument is
// taken as the empty string.
CommandOutcome CarryCommand(const std::vector<std::string>& words, ConnectionHandle handle,
                            const HalyardOps& ops, FrontendClock& clock, ConnectionMemory* memory,
                            RunMode mode);
