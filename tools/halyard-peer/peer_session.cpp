/*
 * Serves one client on the calling thread: Run reads bytes, frames them into messages, and passes
 * each to HandleMessage, which logs it, has the responder choose the actions and lets Execute
 * carry them out. A false return anywhere on that path ends the loop, with end_reason_ already set
 * for the closing log line. Timed system events are sent from a second thread, so all writes meet
 * in WriteLocked under write_lock_. That thread must be stopped before the stream is closed or the
 * lock deleted.
 */
#include "peer_session.h"

#include <windows.h>

#include "json/json_line.h"
#include "message_decode.h"
#include "message_framer.h"
#include "peer_run.h"
#include "records.h"
#include "timed_sends.h"
#include "wire_format.h"

namespace halyard_peer {

namespace {

constexpr uint32_t kReadChunk = 65536;
// Sent records longer than this are logged without their hex.
constexpr uint32_t kMaxLoggedHex = 65536;
// Flood records are made and written this many at a time.
constexpr uint32_t kFloodBatch = 1024;
// The group id of the system events' records, as the "sim" answer's.
constexpr uint32_t kSystemEventGroupId = 0;

}  // namespace

PeerSession::PeerSession(PeerRun& run, ByteStream* stream, uint32_t id)
    : run_(run),
      stream_(stream),
      responder_(run.options(), run.script()),
      timed_(run.stop_event(),
             [this](const std::vector<DueSend>& sends) { return SendSystemEvents(sends) == IoStatus::Ok; }) {
  tag_.session = id;
  tag_.transport = stream->Transport();
  InitializeCriticalSection(&write_lock_);
}

PeerSession::~PeerSession() {
  timed_.Stop();
  DeleteCriticalSection(&write_lock_);
}

// Ok leaves the reason as it was. Only the session's own thread gets here: a failed timed send
// just returns its status through the callback, so end_reason_ needs no lock.
void PeerSession::SetEndReason(IoStatus status) {
  switch (status) {
    case IoStatus::Ok:
      break;
    case IoStatus::Closed:
      end_reason_ = "client_closed";
      break;
    case IoStatus::Stopped:
      end_reason_ = "stopped";
      break;
    case IoStatus::Failed:
      end_reason_ = "io_failed";
      break;
  }
}

void PeerSession::LogFault(const char* fault) {
  JsonLine line;
  line.Str("event", "fault")
      .Uint("session", tag_.session)
      .Str("transport", tag_.transport)
      .Str("fault", fault)
      .Uint("bytes_received", bytes_received_)
      .Uint("messages", messages_);
  run_.log().Write(line.Finish());
}

void PeerSession::LogSent(const ReplyAction& action, const uint8_t* bytes, uint32_t length, uint32_t writes) {
  JsonLine line;
  line.Str("event", "sent").Uint("session", tag_.session).Str("transport", tag_.transport);
  line.Str("reason", action.reason);
  if (action.script_line != 0) line.Uint("script_line", static_cast<uint64_t>(action.script_line));
  if (action.kind == ReplyAction::Kind::Flood) {
    line.Uint("records", action.flood_count).Uint("record_size", action.flood_record_size);
  } else if (length >= kRecvHeaderSize) {
    // Both words are read back from the bytes sent, at offsets 0 and 8, so the log shows what a
    // scripted record really carried. Anything shorter than a header gets only its byte and write
    // counts.
    line.Uint("size_word", LoadU32(bytes)).Uint("record_id", LoadU32(bytes + 8));
  }
  line.Uint("bytes", length).Uint("writes", writes);
  if (action.kind != ReplyAction::Kind::Flood && length <= kMaxLoggedHex) line.Hex("hex", bytes, length);
  run_.log().Write(line.Finish());
}

// The lock is held for the whole buffer, pauses included, so a record from the other thread cannot
// land in the middle of a split one. With split_writes and a 5 ms delay, a 24-byte record takes 24
// writes and 24 pauses, the last one after the final byte. The count is added to *writes, which
// the caller must have set to zero; a failed write is counted too.
IoStatus PeerSession::WriteLocked(const uint8_t* bytes, uint32_t length, uint32_t* writes) {
  const PeerOptions& o = run_.options();
  EnterCriticalSection(&write_lock_);
  IoStatus status = IoStatus::Ok;
  if (!o.split_writes) {
    status = stream_->Write(bytes, length);
    ++*writes;
  } else {
    for (uint32_t i = 0; i < length && status == IoStatus::Ok; ++i) {
      status = stream_->Write(bytes + i, 1);
      ++*writes;
      if (status == IoStatus::Ok && o.write_delay_ms > 0) status = stream_->Pause(o.write_delay_ms);
    }
  }
  LeaveCriticalSection(&write_lock_);
  return status;
}

bool PeerSession::SendBytes(const uint8_t* bytes, uint32_t length, uint32_t* writes) {
  const IoStatus status = WriteLocked(bytes, length, writes);
  SetEndReason(status);
  return status == IoStatus::Ok;
}

IoStatus PeerSession::SendSystemEvents(const std::vector<DueSend>& sends) {
  Bytes records;
  for (const DueSend& send : sends) {
    for (uint32_t i = 0; i < send.count; ++i) {
      // Each record of a send carries the next data value: first_data 7 with count 3 gives 7, 8
      // and 9.
      AppendEventRecord(&records, kSystemEventGroupId, send.event_id, send.first_data + i);
    }
  }
  // When the records went out, on the system clock, so that a reader on
  // another clock of the same machine can time their way to it.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100 ns steps from 1601; the subtraction moves the start to 1970 and the
  // division gives whole microseconds, so 25 steps become 2. The clock is read before WriteLocked,
  // so any wait for the lock falls after sent_us.
  const uint64_t sent_us =
      ((static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - 116444736000000000ull) / 10;
  uint32_t writes = 0;
  const IoStatus status = WriteLocked(records.data(), static_cast<uint32_t>(records.size()), &writes);
  if (status != IoStatus::Ok) return status;
  // One line per record, all written at once; the first counts the writes
  // that carried them all, the others 0.
  std::string lines;
  const uint8_t* record = records.data();
  for (const DueSend& send : sends) {
    // These loops must visit the records in the order the first pair built them, as record only
    // steps forward by one record size each time.
    for (uint32_t i = 0; i < send.count; ++i, record += kEventRecordSize) {
      JsonLine line;
      line.Str("event", "sent").Uint("session", tag_.session).Str("transport", tag_.transport);
      line.Str("reason", "system_event").Str("name", send.name.c_str());
      line.Uint("event_id", send.event_id).Uint("data", static_cast<uint32_t>(send.first_data + i));
      line.Uint("size_word", kEventRecordSize).Uint("record_id", kRecordIdEvent);
      line.Uint("bytes", kEventRecordSize).Uint("writes", record == records.data() ? writes : 0);
      line.Hex("hex", record, kEventRecordSize).Uint("sent_us", sent_us);
      lines += line.Finish();
    }
  }
  run_.log().Write(lines);
  return IoStatus::Ok;
}

// The time is taken before the first send, so a slow write does not push the next one back. With
// no delay, every_ms 1000, first_data 5 and count 3, it sends 5, 6 and 7 now and schedules the
// batch starting at 8 for now + 1000. With a delay of 250 nothing goes out yet, and the unchanged
// batch is due at now + 250.
bool PeerSession::StartSystemEvent(const ReplyAction& action) {
  const uint64_t now = TimedSends::NowMs();
  TimedEvent later;
  later.send = action.system_event;
  later.every_ms = action.every_ms;
  if (action.delay_ms == 0) {
    const IoStatus status = SendSystemEvents({action.system_event});
    if (status != IoStatus::Ok) {
      SetEndReason(status);
      return false;
    }
    if (action.every_ms == 0) return true;
    later.send.first_data += later.send.count;
    later.due_ms = now + action.every_ms;
  } else {
    later.due_ms = now + action.delay_ms;
  }
  // An event that cannot be scheduled is logged as a fault, but the session goes on.
  if (!timed_.Add(later)) LogFault("system_event_not_timed");
  return true;
}

// Actions run in order, and the first one that fails or closes drops the rest.
bool PeerSession::Execute(const std::vector<ReplyAction>& actions) {
  for (const ReplyAction& action : actions) {
    uint32_t writes = 0;
    switch (action.kind) {
      case ReplyAction::Kind::Send: {
        const uint32_t length = static_cast<uint32_t>(action.bytes.size());
        const bool ok = SendBytes(action.bytes.data(), length, &writes);
        if (ok) LogSent(action, action.bytes.data(), length, writes);
        if (!ok) return false;
        break;
      }
      case ReplyAction::Kind::Flood: {
        Bytes batch;
        uint64_t total = 0;
        // A flood of 2500 goes out as batches of 1024, 1024 and 452, numbered from 1, 1025 and
        // 2049. The write lock is released between batches, so a timed event may fall between two
        // of them, though never inside one. A failed batch ends the session without the summary
        // line below.
        for (uint32_t sent = 0; sent < action.flood_count;) {
          const uint32_t left = action.flood_count - sent;
          const uint32_t count = left < kFloodBatch ? left : kFloodBatch;
          batch.clear();
          AppendFloodRecords(&batch, sent + 1, count, action.flood_record_size);
          if (!SendBytes(batch.data(), static_cast<uint32_t>(batch.size()), &writes)) return false;
          total += batch.size();
          sent += count;
        }
        JsonLine line;
        line.Str("event", "sent").Uint("session", tag_.session).Str("transport", tag_.transport);
        line.Str("reason", action.reason).Uint("records", action.flood_count);
        line.Uint("record_size", action.flood_record_size).Uint("bytes", total).Uint("writes", writes);
        run_.log().Write(line.Finish());
        break;
      }
      case ReplyAction::Kind::SystemEvent:
        if (!StartSystemEvent(action)) return false;
        break;
      case ReplyAction::Kind::Close:
        LogFault("script_close");
        end_reason_ = "script_close";
        return false;
    }
  }
  return true;
}

// Runs after the answers are sent, so the message that reaches a limit is still answered. Run also
// calls it before the first read, so a limit of 0 takes effect before any message. When both
// limits are reached, closing wins.
bool PeerSession::CheckMessageLimits() {
  const PeerOptions& o = run_.options();
  if (o.close_after_messages_set && messages_ >= o.close_after_messages) {
    LogFault("close_after_messages");
    end_reason_ = "fault_close_after_messages";
    return false;
  }
  if (o.stop_reading_set && messages_ >= o.stop_reading_after) {
    LogFault("stop_reading");
    stream_->WaitForStop();
    end_reason_ = "stopped_reading";
    return false;
  }
  return true;
}

bool PeerSession::HandleMessage(const uint8_t* bytes, size_t length) {
  // Counted first, so the limits checked below include this message.
  ++messages_;
  const ClientMessage message = DecodeMessage(bytes, length);
  run_.log().Write(FormatMessageLine(tag_, message, bytes, length));
  if (!Execute(responder_.OnMessage(message))) return false;
  return CheckMessageLimits();
}

void PeerSession::Run() {
  {
    JsonLine line;
    line.Str("event", "session_start").Uint("session", tag_.session).Str("transport", tag_.transport);
    run_.log().Write(line.Finish());
  }
  const PeerOptions& o = run_.options();
  MessageFramer framer(o.max_message_size);
  std::vector<uint8_t> buffer(kReadChunk);
  bool going = Execute(responder_.OnConnect()) && CheckMessageLimits();
  while (going) {
    uint32_t capacity = kReadChunk;
    if (o.close_after_bytes_set) {
      // Reads are capped to what is left, so bytes_received_ cannot pass the limit and this
      // subtraction cannot wrap. With a limit of 100 and 70 bytes received, the next read asks for
      // at most 30; messages completed by those bytes are still handled before the close.
      const uint64_t left = o.close_after_bytes - bytes_received_;
      if (left == 0) {
        LogFault("close_after_bytes");
        end_reason_ = "fault_close_after_bytes";
        break;
      }
      if (left < capacity) capacity = static_cast<uint32_t>(left);
    }
    uint32_t received = 0;
    const IoStatus status = stream_->Read(buffer.data(), capacity, &received);
    if (status != IoStatus::Ok) {
      SetEndReason(status);
      break;
    }
    bytes_received_ += received;
    framer.Append(buffer.data(), received);
    const uint8_t* message = nullptr;
    size_t length = 0;
    MessageFramer::Result result = MessageFramer::Result::NeedMore;
    // One read may complete several messages or none. Testing going first keeps the framer from
    // being asked for another message once the session is ending.
    while (going && (result = framer.Next(&message, &length)) == MessageFramer::Result::Ready) {
      going = HandleMessage(message, length);
    }
    // NeedMore just returns to reading. A size word out of range ends the session, because without
    // a usable length the start of the next message cannot be found.
    if (going && (result == MessageFramer::Result::TooShort || result == MessageFramer::Result::TooLong)) {
      const uint32_t size_word = framer.PendingSizeWord();
      std::string why = "size word " + std::to_string(size_word) +
                        (result == MessageFramer::Result::TooShort
                             ? " is below the 16-byte header"
                             : " is above the largest message accepted, " + std::to_string(o.max_message_size));
      const size_t shown = framer.PendingLength() < 64 ? framer.PendingLength() : 64;
      JsonLine line;
      line.Str("event", "malformed")
          .Uint("session", tag_.session)
          .Str("transport", tag_.transport)
          .Uint("size_word", size_word)
          .Str("reason", why.c_str())
          .Hex("hex", framer.Pending(), shown);
      run_.log().Write(line.Finish());
      end_reason_ = "malformed";
      going = false;
    }
  }
  // The timed sends end before the stream closes: none writes after it.
  stream_->Cancel();
  timed_.Stop();
  stream_->Close();
  // Written after the timed sends have stopped, so no sent line of this session follows it.
  JsonLine line;
  line.Str("event", "session_end")
      .Uint("session", tag_.session)
      .Str("transport", tag_.transport)
      .Str("reason", end_reason_)
      .Uint("bytes_received", bytes_received_)
      .Uint("messages", messages_);
  run_.log().Write(line.Finish());
}

}  // namespace halyard_peer
