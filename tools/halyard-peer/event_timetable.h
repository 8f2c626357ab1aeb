#pragma once
// The system events a connection has still to send, by the time each falls
// due on a millisecond clock of the caller's. A repeating event stays on the
// timetable one period later after each send; nothing is dropped when the
// sender falls behind: what fell due meanwhile comes out at the next take,
// oldest first. No clock and no I/O here.
#include <stdint.h>

#include <string>
#include <vector>

namespace halyard_peer {

// One send: `count` event records for event_id with data first_data,
// first_data + 1, ... (wrapping at 2^32).
struct DueSend {
  std::string name;
  uint32_t event_id = 0;
  uint32_t first_data = 0;
  uint32_t count = 1;
};

struct TimedEvent {
  DueSend send;           // what goes out when it falls due
  uint64_t due_ms = 0;    // when, on the caller's clock
  uint32_t every_ms = 0;  // 0: once; else sent again every every_ms, data going on
};

class EventTimetable {
 public:
  void Add(const TimedEvent& event);
  bool Empty() const { return events_.empty(); }
  // The earliest due time; false when nothing waits.
  bool NextDue(uint64_t* due_ms) const;
  // Appends to *out what is due at now_ms, earliest first (events due at
  // the same time in the order they were added), until at least max_records
  // records are taken.
  void TakeDue(uint64_t now_ms, uint32_t max_records, std::vector<DueSend>* out);

 private:
  // Index of the earliest event (the first added among equals); size() when empty.
  size_t Earliest() const;

  std::vector<TimedEvent> events_;
};

}  // namespace halyard_peer
