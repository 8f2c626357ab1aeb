#pragma once
// What one connection has been told and has answered, from command to
// command: which row events and Event names are mapped, whether "sim" is
// subscribed, and the latest answer to it; which system events are
// subscribed by name (Watch, WaitFor), and what the last dispatch call heard
// of them. A one-command run starts with a
// fresh one and ends with it, so every command maps and subscribes; a session
// keeps one per connection and forgets it with the connection.
//
// Portable (no windows.h).
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/event_command.h"
#include "frontend/sim_record.h"

class ConnectionMemory {
 public:
  // The rows' client event ids (1 to 10).
  bool RowMapped(uint32_t event_id) const { return (mapped_rows_ >> event_id & 1u) != 0; }
  void NoteRowMapped(uint32_t event_id) { mapped_rows_ |= 1u << event_id; }

  // The client event id NAME is mapped to, or 0.
  uint32_t EventIdOf(const std::string& name) const {
    const auto found = event_ids_.find(name);
    return found == event_ids_.end() ? 0 : found->second;
  }
  // The one id space of the connection: Event names and subscribed system
  // events take their ids from it, so no id ever names two things.
  // The next free client event id, taken for good (a mapping that failed
  // may still have reached the simulator, so its id is not given again); 0
  // when kMaxEventNames are taken.
  uint32_t TakeEventId() {
    if (next_event_id_ - kFirstEventId >= kMaxEventNames) return 0;
    return next_event_id_++;
  }
  void NoteEventMapped(const std::string& name, uint32_t event_id) { event_ids_[name] = event_id; }

  bool subscribed = false;

  // The client event id the system event NAME is subscribed with, or 0.
  uint32_t SubscriptionOf(const std::string& name) const {
    const auto found = subscriptions_.find(name);
    return found == subscriptions_.end() ? 0 : found->second;
  }
  void NoteSubscribed(const std::string& name, uint32_t event_id) {
    subscriptions_[name] = event_id;
    subscribed_names_[event_id] = name;
  }
  // The system event subscribed with `event_id`, or null.
  const std::string* SubscribedName(uint32_t event_id) const {
    const auto found = subscribed_names_.find(event_id);
    return found == subscribed_names_.end() ? nullptr : &found->second;
  }

  // An event record of a subscribed system event, as a dispatch call
  // brought it; taken by the reader of `heard` in arrival order.
  struct Heard {
    uint32_t event_id;
    uint32_t data;
  };
  std::vector<Heard> heard;
  // A quit record came: the simulator is ending this connection.
  bool quit_heard = false;

  // Folds one dispatch call's answer in: a call that answered replaces the
  // state, one that did not changes nothing.
  void Take(const SimTurn& turn) {
    if (!turn.answered()) return;
    state_known_ = true;
    quit_ = turn.quit_only();
    state_ = turn.data();
  }
  bool state_known() const { return state_known_; }
  bool quit() const { return quit_; }  // the latest answer was a quit record alone
  uint32_t state() const { return state_; }

 private:
  uint32_t mapped_rows_ = 0;  // bit n: row event n
  std::map<std::string, uint32_t> event_ids_;
  std::map<std::string, uint32_t> subscriptions_;
  std::map<uint32_t, std::string> subscribed_names_;
  uint32_t next_event_id_ = kFirstEventId;
  bool state_known_ = false;
  bool quit_ = false;
  uint32_t state_ = 0;
};
