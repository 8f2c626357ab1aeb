#include "frontend/session.h"

#include <utility>

#include "frontend/command_runner.h"
#include "frontend/command_words.h"
#include "frontend/dispatcher.h"
#include "frontend/probe.h"
#include "json/json_line.h"

struct Session::Answer {
  uint64_t line = 0;
  std::string command;
  bool sent = false;
  int32_t code = 0;
  std::string sim;    // SimRunning only, when it was asked
  std::string error;  // why nothing was sent
};

Session::Session(const HalyardOps& ops, FrontendClock& clock,
                 std::function<void(const std::string&)> answer)
    : ops_(ops), clock_(clock), answer_(std::move(answer)) {}

Session::~Session() { End(); }

bool Session::DispatchOrDrop() {
  if (handle_ == nullptr) return false;
  if (DispatchInto(handle_, ops_, &memory_) >= 0) return true;
  Drop();
  return false;
}

void Session::Drop() {
  ops_.Close(handle_);
  handle_ = nullptr;
  memory_ = ConnectionMemory();
}

bool Session::Connect() {
  if (handle_ != nullptr && DispatchOrDrop()) return true;
  ConnectionHandle handle = nullptr;
  if (ops_.Open(&handle, kClientName, nullptr, 0, nullptr, 0) < 0) return false;
  handle_ = handle;
  return true;
}

void Session::Idle() { DispatchOrDrop(); }

void Session::End() {
  if (handle_ != nullptr) Drop();
}

void Session::Carry(const std::vector<std::string>& words, Answer* answer) {
  const CommandOutcome outcome =
      CarryCommand(words, handle_, ops_, clock_, &memory_, RunMode::Session);
  answer->code = outcome.code;
  answer->sent = outcome.sent;
  if (outcome.subscription_refused) {
    answer->error = DispatchOrDrop() ? "subscription refused" : "connection lost";
    return;
  }
  answer->sim = outcome.sim;
  if (outcome.lost) {
    Drop();  // the wait found it gone: the next command opens again
  } else if (!outcome.refused.empty()) {
    answer->error = outcome.refused;
  } else if (!outcome.sent) {
    answer->error = DispatchOrDrop() ? "refused by the connection" : "connection lost";
  }
}

void Session::Line(const InputLine& line) {
  Answer answer;
  answer.line = line.number;
  const std::vector<std::string> words = SplitCommandWords(line.text.data(), line.text.size());
  if (words.empty() && !line.too_long) return;  // blank
  if (!words.empty()) answer.command = words[0];
  std::string why;
  if (line.too_long) {
    answer.error = "line refused: longer than 4096 bytes";
  } else if (line.text.find('\0') != std::string::npos) {
    // A command line cannot hold one; the operations take zero-terminated texts.
    answer.error = "line refused: holds a zero byte";
  } else if (words.size() > kMaxLineWords) {
    answer.error = "line refused: more than three words";
  } else if (RefuseArguments(words, &why)) {
    answer.error = "line refused: " + why;
    answer.code = kRefusedArgumentsCode;
  } else if (!Connect()) {
    answer.error = "no connection";
    answer.code = CodeWithoutConnection(words[0]);
  } else {
    Carry(words, &answer);
  }
  Write(answer);
}

void Session::Write(const Answer& answer) {
  JsonLine json;
  json.Uint("line", answer.line)
      .Text("command", answer.command)
      .Bool("sent", answer.sent)
      .Int("code", answer.code);
  if (!answer.sim.empty()) json.Str("sim", answer.sim.c_str());
  if (!answer.error.empty()) json.Str("error", answer.error.c_str());
  answer_(json.Finish());
}
