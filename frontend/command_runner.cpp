/*
 * Turns a command's words into simulator calls on an open connection and gathers what happened
 * into one outcome. CarryCommand chooses by the first word: the probe and the event command return
 * outcomes of their own, while everything else runs its operations, builds a text and sends it
 * last. The memory passed in decides whether a mapping is still needed. RefuseArguments and
 * CodeWithoutConnection use no connection, so a caller can ask them before or instead of opening
 * one.
 */
#include "frontend/command_runner.h"

#include "frontend/event_command.h"
#include "frontend/probe.h"
#include "frontend/radio.h"
#include "frontend/watch_command.h"

namespace {

std::string Argument(const std::vector<std::string>& words, size_t index) {
  return index < words.size() ? words[index] : std::string();
}

CommandOutcome Probe(ConnectionHandle handle, const HalyardOps& ops, FrontendClock& clock,
                     ConnectionMemory* memory, RunMode mode) {
  const ProbeOutcome probe = RunProbe(handle, ops, clock, memory, mode == RunMode::Session);
  CommandOutcome outcome;
  outcome.probe = true;
  outcome.code = probe.code;
  // Here `sent` speaks only of the subscription; a connection lost during the wait is told by
  // `lost`.
  outcome.sent = !probe.subscription_refused;
  outcome.subscription_refused = probe.subscription_refused;
  outcome.lost = probe.lost;
  outcome.sim = probe.sim;
  return outcome;
}

// Maps NAME once per connection and transmits VALUE on its event, as the rows
// transmit theirs. A failed mapping transmits nothing: the id would name no
// event at the simulator.
CommandOutcome FireEvent(const std::vector<std::string>& words, ConnectionHandle handle,
                         const HalyardOps& ops, ConnectionMemory* memory) {
  CommandOutcome outcome;
  EventArguments event;
  if (!ParseEventArguments(words, &event, &outcome.refused)) {
    outcome.code = kRefusedArgumentsCode;
    return outcome;
  }
  // 0 stands for a name not mapped yet; a name already noted goes straight to the transmit.
  uint32_t id = memory->EventIdOf(event.name);
  if (id == 0) {
    id = memory->TakeEventId();
    if (id == 0) {
      outcome.code = kRefusedArgumentsCode;
      outcome.refused = "event name refused: " + std::to_string(kMaxEventNames) +
                        " names are mapped on this connection already";
      return outcome;
    }
    // On failure the name is not noted, so the next Event with it maps again under a new id. The
    // failed attempt's id stays taken and counts towards kMaxEventNames.
    if (ops.MapClientEventToSimEvent(handle, id, event.name.c_str()) < 0) {
      outcome.code = 1;
      return outcome;
    }
    memory->NoteEventMapped(event.name, id);
  }
  if (TransmitEvent(handle, ops, id, event.value) < 0) {
    outcome.code = 1;
    return outcome;
  }
  outcome.sent = true;
  return outcome;  // code 0
}

}  // namespace

// True means refused, the reverse of the parsers' result, hence the negations. Other command
// words, and an empty list, are not refused here.
bool RefuseArguments(const std::vector<std::string>& words, std::string* why) {
  if (words.empty()) return false;
  if (IsListenWord(words[0])) {
    ListenArguments unused;
    return !ParseListenArguments(words, &unused, why);
  }
  if (words[0] != kEventWord) return false;
  EventArguments unused;
  return !ParseEventArguments(words, &unused, why);
}

int32_t CodeWithoutConnection(const std::string& word) {
  return word == kEventWord || IsListenWord(word) ? 1 : 0;
}

CommandOutcome CarryCommand(const std::vector<std::string>& words, ConnectionHandle handle,
                            const HalyardOps& ops, FrontendClock& clock, ConnectionMemory* memory,
                            RunMode mode) {
  const std::string word = Argument(words, 0);
  if (word == "SimRunning") return Probe(handle, ops, clock, memory, mode);
  if (word == kEventWord) return FireEvent(words, handle, ops, memory);

  // The rows: their operations, then the text. The code is 0 whatever the
  // operations return.
  bool sent = true;
  // One failure clears `sent` for good, but the operations after it still run. Only negative
  // results are failures: S_FALSE, which is 1, counts as success.
  auto note = [&sent](HRESULT result) {
    if (result < 0) sent = false;
  };
  // A row is noted only after its mapping succeeded, so a failed one is tried again by the next
  // command that uses it. Unlike FireEvent, the rows transmit even when the mapping has just
  // failed.
  auto map_once = [&](const TuningRow& row) {
    if (memory->RowMapped(row.event_id)) return;
    const HRESULT mapped = ops.MapClientEventToSimEvent(handle, row.event_id, row.sim_event);
    note(mapped);
    if (mapped >= 0) memory->NoteRowMapped(row.event_id);
  };
  std::string text;
  if (word == "LoadFlight") {
    const std::string path = Argument(words, 1);
    note(ops.FlightLoad(handle, path.c_str()));
    text = "Loading flight " + path + " ...";
  } else if (word == "LoadFlightPlan") {
    const std::string path = Argument(words, 1);
    note(ops.FlightPlanLoad(handle, path.c_str()));
    text = "Flightplan " + path + " loaded";
  } else if (word == "Message") {
    text = Argument(words, 1);
  } else if (const TuningRow* course = FindCourseRow(word)) {
    map_once(*course);
    // Computed after the mapping.
    const std::string value = Argument(words, 1);
    note(TransmitRowEvent(*course, handle, ops, CourseValue(value)));
    text = CourseText(*course, value);
  } else {
    // Every word that reaches this point has its frequency value computed,
    // also one that then matches no row (an unknown word shows an empty text).
    const uint32_t frequency = DigitsToBcd(Argument(words, 1));
    if (const TuningRow* radio = FindRadioRow(word)) {
      map_once(*radio);
      note(TransmitRowEvent(*radio, handle, ops, frequency));
      text = RadioText(*radio, Argument(words, 2));
    }
  }
  // The size includes the terminating null: the text "Hello" is sent with 5 + 1 = 6, and an
  // unknown word's empty text with 1. A failure of this call clears `sent` too, so the outcome is
  // filled in only afterwards.
  note(ops.Text(handle, kTextType, kTextSeconds, 0, static_cast<uint32_t>(text.size() + 1),
                text.c_str()));
  CommandOutcome outcome;
  outcome.sent = sent;
  outcome.text_shown = true;
  return outcome;
}
