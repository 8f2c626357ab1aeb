#pragma once
// The simulator's answer to the "sim" subscription, read from the records a
// dispatch call hands over. The one reader of that answer: the one-command
// probe, the session and brindlewave-doctor read records through it.
//
// Header only and portable (no windows.h): the doctor includes it without
// linking the front end, and the fuzzers build it natively.
#include <stdint.h>

#include "client/core/wire.h"

// The client event id the "sim" subscription is made with, and its name.
constexpr uint32_t kSimEventId = 0;
constexpr const char* kSimEventName = "sim";

enum class SimRecordKind {
  Other,  // anything else: another record id, another event, a short record
  State,  // an event record (record id 4) of the "sim" event: data is the state
  Quit,   // a record with record id 3: the simulator is quitting
};

struct SimRecord {
  SimRecordKind kind = SimRecordKind::Other;
  uint32_t data = 0;  // State only
};

inline SimRecord ReadSimRecord(const void* record, uint32_t size) {
  SimRecord out;
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  halyard::RecvHeader header;
  if (!halyard::ReadRecvHeader(bytes, size, &header)) return out;
  if (header.record_id == halyard::kRecordIdQuit) {
    out.kind = SimRecordKind::Quit;
    return out;
  }
  // An event record too short to hold the event id and the data is other.
  halyard::RecvEvent event;
  if (halyard::ReadRecvEvent(bytes, size, &event) && event.event_id == kSimEventId) {
    out.kind = SimRecordKind::State;
    out.data = event.data;
  }
  return out;
}

// What the records of one dispatch call answer, by the one-command run's
// rule: every record of the call counts, in order; the last "sim" event of
// the call gives the state; a quit record answers too, but does not undo a
// state given in the same call, before or after it. So a call answers with
// the data of its last "sim" event, or, with only a quit record, "stopped"
// (data 0).
class SimTurn {
 public:
  void Take(const void* record, uint32_t size) {
    const SimRecord sim = ReadSimRecord(record, size);
    if (sim.kind == SimRecordKind::Quit) quit_ = true;
    if (sim.kind == SimRecordKind::State) {
      state_ = true;
      data_ = sim.data;
    }
  }
  bool answered() const { return state_ || quit_; }
  // Only a quit record answered.
  bool quit_only() const { return quit_ && !state_; }
  // The state the call answered with: 0 after a quit record alone.
  uint32_t data() const { return state_ ? data_ : 0; }

 private:
  bool state_ = false;
  bool quit_ = false;
  uint32_t data_ = 0;
};
