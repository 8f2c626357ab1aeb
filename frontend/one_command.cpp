#include "frontend/one_command.h"

#include <string>
#include <vector>

#include <stdio.h>

#include "frontend/command_runner.h"
#include "frontend/connection_memory.h"
#include "frontend/probe.h"
#include "frontend/watch_command.h"
#include "json/json_line.h"

namespace {

// The longest a wait for the connection's wake lasts before the next
// dispatch: a host without wakes (or a lost one) still sees records in time.
constexpr uint32_t kListenTurnMs = 100;

// Subscribes to the event and listens on the open connection: WaitFor until
// it comes (0) or its time runs out (1); Watch prints a watch line for each
// one until the connection ends (1). A connection that breaks ends either
// with 1. The caller closes.
int Listen(const std::string& word, const ListenArguments& listen, ConnectionHandle handle,
           const HalyardOps& ops, FrontendClock& clock, void* wake) {
  ConnectionMemory memory;
  const uint32_t id = memory.TakeEventId();
  if (ops.SubscribeToSystemEvent(handle, id, listen.name.c_str()) < 0) return 1;
  memory.NoteSubscribed(listen.name, id);
  const bool watch = word == kWatchWord;
  const uint32_t start = clock.TickCount();
  for (;;) {
    const bool lost = DispatchInto(handle, ops, &memory) < 0;
    for (const ConnectionMemory::Heard& heard : memory.heard) {
      if (!watch) return 0;
      JsonLine json;
      json.Text("watch", listen.name).Uint("data", heard.data);
      fputs(json.Finish().c_str(), stdout);
      fflush(stdout);
    }
    memory.heard.clear();
    if (lost) return 1;
    uint32_t turn = kListenTurnMs;
    if (!watch) {
      const uint32_t elapsed = clock.TickCount() - start;
      if (elapsed >= listen.ms) return 1;
      if (listen.ms - elapsed < turn) turn = listen.ms - elapsed;
    }
    clock.WaitWake(wake, turn);
  }
}

int RunListen(const std::vector<std::string>& words, const HalyardOps& ops, FrontendClock& clock) {
  ListenArguments listen;
  std::string why;
  ParseListenArguments(words, &listen, &why);  // refused before
  void* wake = clock.CreateWake();
  ConnectionHandle handle = nullptr;
  int code = 1;
  if (ops.Open(&handle, kClientName, nullptr, 0, wake, 0) >= 0) {
    code = Listen(words[0], listen, handle, ops, clock, wake);
    ops.Close(handle);
  }
  clock.DestroyWake(wake);
  return code;
}

}  // namespace

int RunCommand(int argc, char** argv, const HalyardOps& ops, FrontendClock& clock,
               std::string* refused) {
  std::string why;
  if (argc < 2 || argc > 4) {
    why = argc < 2 ? "no command word (--help lists them)"
                   : "more than three arguments after the program";
    if (refused != nullptr) *refused = why;
    return 0;
  }
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");

  // Refused arguments open nothing.
  if (RefuseArguments(words, &why)) {
    if (refused != nullptr) *refused = words[0] + ": " + why;
    return kRefusedArgumentsCode;
  }
  if (IsListenWord(words[0])) return RunListen(words, ops, clock);

  ConnectionHandle handle = nullptr;
  if (ops.Open(&handle, kClientName, nullptr, 0, nullptr, 0) < 0)
    return CodeWithoutConnection(words[0]);

  ConnectionMemory memory;
  const CommandOutcome outcome =
      CarryCommand(words, handle, ops, clock, &memory, RunMode::OneCommand);
  // SimRunning returns straight from its wait: the connection ends with the
  // process.
  if (outcome.probe) return outcome.code;
  // A text stays up for its five seconds before the close; Event shows none
  // and closes at once.
  if (outcome.text_shown) clock.Sleep(kCloseDelayMs);
  ops.Close(handle);
  return outcome.code;
}
