#include "frontend/session.h"

#include <utility>

#include "client/core/wire.h"
#include "frontend/command_words.h"
#include "frontend/dispatcher.h"
#include "frontend/probe.h"
#include "frontend/radio.h"
#include "json/json_line.h"

namespace {

constexpr uint32_t kSimEventId = 0;

std::string Argument(const std::vector<std::string>& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

}  // namespace

struct Session::Answer {
  uint64_t line = 0;
  std::string command;
  bool sent = false;
  int32_t code = 0;
  std::string sim;    // "SimRunning" only, when it was asked
  std::string error;  // why nothing was sent
};

Session::Session(const HalyardOps& ops, FrontendClock& clock,
                 std::function<void(const std::string&)> answer)
    : ops_(ops), clock_(clock), answer_(std::move(answer)) {}

Session::~Session() { End(); }

void CALLBACK Session::OnRecord(const void* record, uint32_t size, void* context) {
  Session* session = static_cast<Session*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  halyard::RecvHeader header;
  if (!halyard::ReadRecvHeader(bytes, size, &header)) return;
  if (header.record_id == halyard::kRecordIdQuit) {
    session->state_known_ = true;
    session->quit_ = true;
    session->state_ = 0;
    return;
  }
  halyard::RecvEvent event;
  if (halyard::ReadRecvEvent(bytes, size, &event) && event.event_id == kSimEventId) {
    session->state_known_ = true;
    session->quit_ = false;
    session->state_ = event.data;
  }
}

bool Session::DispatchOrDrop() {
  if (handle_ == nullptr) return false;
  if (ops_.CallDispatch(handle_, &Session::OnRecord, this) >= 0) return true;
  Drop();
  return false;
}

void Session::Drop() {
  ops_.Close(handle_);
  handle_ = nullptr;
  mapped_events_ = 0;
  subscribed_ = false;
  state_known_ = false;
  quit_ = false;
  state_ = 0;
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
  if (handle_ == nullptr) return;
  ops_.Close(handle_);
  handle_ = nullptr;
}

HRESULT Session::MapOnce(uint32_t event_id, const char* sim_event) {
  const uint32_t bit = 1u << event_id;  // the rows' ids are 1..10
  if (mapped_events_ & bit) return S_OK;
  const HRESULT mapped = ops_.MapClientEventToSimEvent(handle_, event_id, sim_event);
  if (mapped >= 0) mapped_events_ |= bit;
  return mapped;
}

void Session::Probe(Answer* answer) {
  if (!subscribed_) {
    const HRESULT subscribed = ops_.SubscribeToSystemEvent(handle_, kSimEventId, "sim");
    if (subscribed < 0) {
      // As in the one-command run: code 0.
      answer->error = DispatchOrDrop() ? "subscription refused" : "connection lost";
      return;
    }
    subscribed_ = true;
  }
  answer->sent = true;
  const uint32_t start = clock_.TickCount();
  while (!state_known_ && clock_.TickCount() - start < kProbeWindowMs) {
    if (!DispatchOrDrop()) break;  // gone: nothing more will come on it
    if (state_known_) break;
    clock_.Sleep(1);
  }
  if (!state_known_) {
    answer->code = 1;
    answer->sim = "no answer";
    return;
  }
  answer->code = static_cast<int32_t>(state_ + 1);
  if (quit_ || state_ == 0) {
    answer->sim = "stopped";
  } else if (state_ == 1) {
    answer->sim = "running";
  } else {
    answer->sim = "state " + std::to_string(state_);
  }
}

void Session::Carry(const std::vector<std::string>& words, Answer* answer) {
  const std::string& word = words[0];
  if (word == "SimRunning") {
    Probe(answer);
    return;
  }
  bool handed = true;
  auto note = [&handed](HRESULT result) {
    if (result < 0) handed = false;
  };
  std::string text;
  if (word == "LoadFlight") {
    const std::string path = Argument(words, 1);
    note(ops_.FlightLoad(handle_, path.c_str()));
    text = "Loading flight " + path + " ...";
  } else if (word == "LoadFlightPlan") {
    const std::string path = Argument(words, 1);
    note(ops_.FlightPlanLoad(handle_, path.c_str()));
    text = "Flightplan " + path + " loaded";
  } else if (word == "Message") {
    text = Argument(words, 1);
  } else if (const TuningRow* course = FindCourseRow(word)) {
    note(MapOnce(course->event_id, course->sim_event));
    const std::string value = Argument(words, 1);
    note(TransmitRowEvent(*course, handle_, ops_, CourseValue(value)));
    text = CourseText(*course, value);
  } else if (const TuningRow* radio = FindRadioRow(word)) {
    note(MapOnce(radio->event_id, radio->sim_event));
    note(TransmitRowEvent(*radio, handle_, ops_, DigitsToBcd(Argument(words, 1))));
    text = RadioText(*radio, Argument(words, 2));
  }
  // An unknown word shows an empty text, as the one-command run does.
  note(ops_.Text(handle_, kTextType, kTextSeconds, 0, static_cast<uint32_t>(text.size() + 1),
                 text.c_str()));
  answer->sent = handed;
  if (!handed) answer->error = DispatchOrDrop() ? "refused by the connection" : "connection lost";
}

void Session::Line(const InputLine& line) {
  Answer answer;
  answer.line = line.number;
  const std::vector<std::string> words = SplitCommandWords(line.text.data(), line.text.size());
  if (words.empty() && !line.too_long) return;  // blank
  if (!words.empty()) answer.command = words[0];
  if (line.too_long) {
    answer.error = "line refused: longer than 4096 bytes";
  } else if (line.text.find('\0') != std::string::npos) {
    // A command line cannot hold one; the operations take zero-terminated texts.
    answer.error = "line refused: holds a zero byte";
  } else if (words.size() > kMaxLineWords) {
    answer.error = "line refused: more than three words";
  } else if (!Connect()) {
    answer.error = "no connection";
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
