#include "frontend/dispatcher.h"

#include <string>
#include <vector>

#include "frontend/command_runner.h"
#include "frontend/connection_memory.h"

int RunCommand(int argc, char** argv, const HalyardOps& ops, FrontendClock& clock) {
  if (argc < 2 || argc > 4) return 0;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");

  // Refused arguments open nothing.
  std::string why;
  if (RefuseArguments(words, &why)) return kRefusedArgumentsCode;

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
