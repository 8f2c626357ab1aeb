#pragma once
// One client connection from start to end: reads and frames its messages,
// logs each one, sends the answers, and applies the fault modes.
#include <stdint.h>

#include <string>
#include <vector>

#include <windows.h>

#include "byte_stream.h"
#include "event_timetable.h"
#include "message_log.h"
#include "responder.h"
#include "timed_sends.h"

namespace halyard_peer {

class PeerRun;

class PeerSession {
 public:
  // The stream stays owned by the caller; Run closes it.
  PeerSession(PeerRun& run, ByteStream* stream, uint32_t id);
  ~PeerSession();
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;
  void Run();

 private:
  // Returns false when the session is to end (reason set).
  bool Execute(const std::vector<ReplyAction>& actions);
  bool SendBytes(const uint8_t* bytes, uint32_t length, uint32_t* writes);
  // Every write of the session, from the reader's thread and the timed
  // sends' thread alike, under write_lock_, split if asked.
  IoStatus WriteLocked(const uint8_t* bytes, uint32_t length, uint32_t* writes);
  // A subscription's system event: sent now or put on the timetable.
  bool StartSystemEvent(const ReplyAction& action);
  // Sends the event records in one write and logs one line per record.
  IoStatus SendSystemEvents(const std::vector<DueSend>& sends);
  bool HandleMessage(const uint8_t* bytes, size_t length);
  // Applies --close-after-messages and --stop-reading once the count reached
  // their limit; false when the session is to end.
  bool CheckMessageLimits();
  void LogSent(const ReplyAction& action, const uint8_t* bytes, uint32_t length, uint32_t writes);
  void LogFault(const char* fault);
  void SetEndReason(IoStatus status);

  PeerRun& run_;
  ByteStream* stream_;
  SessionTag tag_;
  Responder responder_;
  const char* end_reason_ = "client_closed";
  uint64_t bytes_received_ = 0;
  uint32_t messages_ = 0;
  CRITICAL_SECTION write_lock_;
  TimedSends timed_;  // after write_lock_: its thread ends before the lock goes
};

}  // namespace halyard_peer
