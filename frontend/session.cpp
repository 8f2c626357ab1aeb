#include "frontend/session.h"

#include <utility>

#include "frontend/ansi_lead_bytes.h"
#include "frontend/command_runner.h"
#include "frontend/command_words.h"
#include "frontend/event_command.h"
#include "frontend/probe.h"
#include "frontend/watch_command.h"
#include "json/json_line.h"

struct Session::Answer {
  uint64_t line = 0;
  std::string command;
  bool sent = false;
  uint32_t code = 0;  // the exit code, as Windows gives it: unsigned
  std::string sim;    // SimRunning only, when it was asked
  std::string error;  // why nothing was sent
};

class Session::OneClient final : public SessionClient {
 public:
  explicit OneClient(std::function<void(const std::string&)> answer) : answer_(std::move(answer)) {}
  void Write(const std::string& line) override { answer_(line); }

 private:
  std::function<void(const std::string&)> answer_;
};

namespace {

std::string ConnectionLine(const char* state) {
  JsonLine json;
  json.Str("connection", state);
  return json.Finish();
}

}  // namespace

Session::Session(const HalyardOps& ops, FrontendClock& clock) : ops_(ops), clock_(clock) {}

Session::Session(const HalyardOps& ops, FrontendClock& clock,
                 std::function<void(const std::string&)> answer)
    : ops_(ops), clock_(clock), one_(new OneClient(std::move(answer))) {}

Session::~Session() {
  End();
  delete one_;
}

bool Session::DispatchOrDrop() {
  if (handle_ == nullptr) return false;
  const bool dispatched = DispatchInto(handle_, ops_, &memory_) >= 0;
  const bool quit = memory_.quit_heard;
  memory_.quit_heard = false;
  Deliver();
  // A quit record ends the connection for a session that stays connected:
  // it is opened again once the simulator is back. Without watches it only
  // answers SimRunning, as it always has.
  if (dispatched && !(quit && StaysConnected())) return true;
  Lost();
  return false;
}

void Session::Deliver() {
  std::vector<ConnectionMemory::Heard> heard;
  heard.swap(memory_.heard);
  // A dispatch call may bring many records: each client gets its lines in
  // one write, not one write a line (a flood is written at its own pace).
  std::map<SessionClient*, std::string> out;
  auto flush = [&out] {
    for (auto& lines : out) lines.first->Write(lines.second);
    out.clear();
  };
  for (const ConnectionMemory::Heard& record : heard) {
    const std::string* name = memory_.SubscribedName(record.event_id);
    if (name == nullptr) continue;
    const auto watchers = watchers_.find(*name);
    if (watchers != watchers_.end()) {
      JsonLine json;
      json.Text("watch", *name).Uint("data", record.data);
      const std::string line = json.Finish();
      for (SessionClient* client : watchers->second) out[client] += line;
    }
    // WaitFor's answer follows the watch lines of the same record.
    std::vector<SessionClient*> done;
    for (const auto& wait : waits_) {
      if (wait.second.name == *name) done.push_back(wait.first);
    }
    if (done.empty()) continue;
    flush();
    for (SessionClient* client : done) EndWait(client, 0, nullptr);
  }
  flush();
}

void Session::Drop() {
  ops_.Close(handle_);
  handle_ = nullptr;
  memory_ = ConnectionMemory();
}

void Session::Lost() {
  if (handle_ != nullptr) Drop();
  // Nothing more comes for an open WaitFor on this connection.
  while (!waits_.empty()) EndWait(waits_.begin()->first, 1, "connection lost");
  if (!StaysConnected() || lost_) return;
  lost_ = true;
  last_try_ = clock_.TickCount();
  std::set<SessionClient*> told;
  for (const auto& watch : watchers_) told.insert(watch.second.begin(), watch.second.end());
  const std::string line = ConnectionLine("lost");
  for (SessionClient* client : told) client->Write(line);
}

bool Session::Connect() {
  if (handle_ != nullptr && DispatchOrDrop()) return true;
  // While watched names wait for the simulator, Idle tries once a second; a
  // command does not queue tries of its own.
  if (lost_) return false;
  ConnectionHandle handle = nullptr;
  if (ops_.Open(&handle, kClientName, nullptr, 0, wake_event_, 0) < 0) return false;
  handle_ = handle;
  return true;
}

bool Session::Subscribe(const std::string& name, Answer* answer) {
  if (memory_.SubscriptionOf(name) != 0) return true;
  const uint32_t id = memory_.TakeEventId();
  if (id == 0) {
    answer->code = kRefusedArgumentsCode;
    answer->error = "event name refused: " + std::to_string(kMaxEventNames) +
                    " names are mapped or watched on this connection already";
    return false;
  }
  if (ops_.SubscribeToSystemEvent(handle_, id, name.c_str()) < 0) {
    answer->code = 1;
    answer->error = DispatchOrDrop() ? "refused by the connection" : "connection lost";
    return false;
  }
  memory_.NoteSubscribed(name, id);
  return true;
}

void Session::Resubscribe() {
  for (const auto& watch : watchers_) {
    if (handle_ == nullptr) return;  // lost again meanwhile
    Answer unused;
    Subscribe(watch.first, &unused);
  }
}

void Session::Idle() {
  if (handle_ != nullptr) DispatchOrDrop();
  if (lost_ && !StaysConnected()) lost_ = false;  // nobody watches any more
  if (handle_ == nullptr && lost_ && clock_.TickCount() - last_try_ >= kReconnectPeriodMs) {
    last_try_ = clock_.TickCount();
    ConnectionHandle handle = nullptr;
    if (ops_.Open(&handle, kClientName, nullptr, 0, wake_event_, 0) >= 0) {
      handle_ = handle;
      lost_ = false;
      std::set<SessionClient*> told;
      for (const auto& watch : watchers_) told.insert(watch.second.begin(), watch.second.end());
      const std::string line = ConnectionLine("open");
      for (SessionClient* client : told) client->Write(line);
      Resubscribe();
    }
  }
  // Time is checked after the dispatch: an event that came in time wins.
  const uint32_t now = clock_.TickCount();
  std::vector<SessionClient*> done;
  for (const auto& wait : waits_) {
    if (now - wait.second.start >= wait.second.ms) done.push_back(wait.first);
  }
  for (SessionClient* client : done) EndWait(client, 1, nullptr);
}

void Session::End() {
  if (handle_ != nullptr) Drop();
  waits_.clear();
  lost_ = false;
}

void Session::Forget(SessionClient* client) {
  for (auto watch = watchers_.begin(); watch != watchers_.end();) {
    watch->second.erase(client);
    if (watch->second.empty()) {
      watch = watchers_.erase(watch);
    } else {
      ++watch;
    }
  }
  waits_.erase(client);
  if (!StaysConnected()) lost_ = false;
}

bool Session::Waiting(const SessionClient* client) const {
  return waits_.count(const_cast<SessionClient*>(client)) != 0;
}

bool Session::Waiting() const { return one_ != nullptr && Waiting(one_); }

void Session::EndWait(SessionClient* client, uint32_t code, const char* error) {
  const auto found = waits_.find(client);
  if (found == waits_.end()) return;
  Answer answer;
  answer.line = found->second.line;
  answer.command = kWaitForWord;
  answer.sent = true;
  answer.code = code;
  if (error != nullptr) answer.error = error;
  waits_.erase(found);
  Write(client, answer);
}

void Session::Carry(SessionClient* client, const std::vector<std::string>& words, Answer* answer) {
  (void)client;
  const CommandOutcome outcome =
      CarryCommand(words, handle_, ops_, clock_, &memory_, RunMode::Session);
  answer->code = static_cast<uint32_t>(outcome.code);
  answer->sent = outcome.sent;
  if (outcome.subscription_refused) {
    answer->error = DispatchOrDrop() ? "subscription refused" : "connection lost";
    return;
  }
  answer->sim = outcome.sim;
  if (outcome.lost) {
    Lost();  // the wait found it gone: the next command opens again
  } else if (!outcome.refused.empty()) {
    answer->error = outcome.refused;
  } else if (!outcome.sent) {
    answer->error = DispatchOrDrop() ? "refused by the connection" : "connection lost";
  }
  // What SimRunning's wait heard of watched names is handed on now.
  if (handle_ != nullptr) Deliver();
}

// Subscribes NAME once per connection and adds the client to its watchers.
// The answer goes out before any watch line of it: nothing is dispatched in
// between.
void Session::CarryWatch(SessionClient* client, const std::vector<std::string>& words,
                         Answer* answer) {
  const std::string& name = words[1];
  const auto watched = watchers_.find(name);
  if (watched != watchers_.end() && watched->second.count(client) != 0) {
    answer->sent = true;  // watched already: nothing to send
    return;
  }
  if (!Connect()) {
    answer->error = "no connection";
    answer->code = 1;
    return;
  }
  if (!Subscribe(name, answer)) return;
  watchers_[name].insert(client);
  answer->sent = true;
}

// Subscribes NAME once per connection; the answer waits for the event or the
// end of MS (Idle), and the client's next line waits for the answer.
void Session::CarryWaitFor(SessionClient* client, const std::vector<std::string>& words,
                           uint64_t line, Answer* answer) {
  ListenArguments listen;
  std::string unused;
  ParseListenArguments(words, &listen, &unused);  // refused arguments never come here
  if (!Connect()) {
    answer->error = "no connection";
    answer->code = 1;
    return;
  }
  if (!Subscribe(listen.name, answer)) return;
  PendingWait& pending = waits_[client];
  pending.name = listen.name;
  pending.line = line;
  pending.start = clock_.TickCount();
  pending.ms = listen.ms;
}

void Session::Line(const InputLine& line) { Line(one_, line); }

void Session::Line(SessionClient* client, const InputLine& line) {
  Answer answer;
  answer.line = line.number;
  const std::vector<std::string> words =
      SplitCommandWords(line.text.data(), line.text.size(), &IsAnsiLeadByte);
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
  } else if (words[0] == kWatchWord) {
    CarryWatch(client, words, &answer);
  } else if (words[0] == kWaitForWord) {
    CarryWaitFor(client, words, line.number, &answer);
    if (Waiting(client)) return;  // answered when it ends
  } else if (!Connect()) {
    answer.error = "no connection";
    answer.code = static_cast<uint32_t>(CodeWithoutConnection(words[0]));
  } else {
    Carry(client, words, &answer);
  }
  Write(client, answer);
}

void Session::Write(SessionClient* client, const Answer& answer) {
  JsonLine json;
  json.Uint("line", answer.line)
      .Text("command", answer.command)
      .Bool("sent", answer.sent)
      .Uint("code", answer.code);
  if (!answer.sim.empty()) json.Str("sim", answer.sim.c_str());
  if (!answer.error.empty()) json.Str("error", answer.error.c_str());
  client->Write(json.Finish());
}
