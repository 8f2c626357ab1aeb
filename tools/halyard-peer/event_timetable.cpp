/*
 * Keeps the waiting events in a vector in order of addition and scans it for the earliest, both to
 * report the next due time and to take what is due.
 */
#include "event_timetable.h"

#include <cstddef>

namespace halyard_peer {

void EventTimetable::Add(const TimedEvent& event) { events_.push_back(event); }

size_t EventTimetable::Earliest() const {
  size_t best = events_.size();
  for (size_t i = 0; i < events_.size(); ++i) {
    // The strict comparison keeps the first added among equal times.
    if (best == events_.size() || events_[i].due_ms < events_[best].due_ms) best = i;
  }
  return best;
}

bool EventTimetable::NextDue(uint64_t* due_ms) const {
  const size_t i = Earliest();
  if (i == events_.size()) return false;
  *due_ms = events_[i].due_ms;
  return true;
}

void EventTimetable::TakeDue(uint64_t now_ms, uint32_t max_records, std::vector<DueSend>* out) {
  uint64_t taken = 0;
  // Checked between sends, which are not split: with a limit of 10, two sends of 6 give 12
  // records.
  while (taken < max_records) {
    const size_t i = Earliest();
    if (i == events_.size() || events_[i].due_ms > now_ms) return;
    TimedEvent& event = events_[i];
    out->push_back(event.send);
    taken += event.send.count;
    if (event.every_ms == 0) {
      // erase, not a swap with the last: the order of addition breaks ties.
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Counted from the due time, not from now_ms: due at 100 every 50 and taken at 220, it comes
      // out for 100, 150 and 200 and next waits for 250.
      event.due_ms += event.every_ms;
      event.send.first_data += event.send.count;
    }
  }
}

}  // namespace halyard_peer
