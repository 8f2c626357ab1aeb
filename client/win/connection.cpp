#include "connection.h"

#include <assert.h>
#include <string.h>

#include <new>

#include <winternl.h>

#include "client/win/client_state.h"

namespace halyard {
namespace {

// The system error behind a channel's close status: the transport records
// a failed read as an NT status, or as a Windows error in an HRESULT.
DWORD ErrorOfStatus(Status status) {
  const uint32_t value = static_cast<uint32_t>(status);
  if ((value & 0xFFFF0000u) == 0x80070000u) return value & 0xFFFFu;
  return RtlNtStatusToDosError(static_cast<NTSTATUS>(value));
}

// The teardown's pause before it closes, kept from before the close waited
// for its writes: a peer that reads what the last write brought and answers
// at once still finds the connection there for its answer. Only where a
// handle was opened: an attempt of the Open sequence that found no pipe, no
// port or no address to connect to reached no peer, and costs no pause.
constexpr DWORD kCloseSettleMs = 100;
// How long a teardown waits for the operations of its connection that the
// close ended; those normally come back within a millisecond.
constexpr DWORD kOperationsWaitMs = 5000;
// How long a flush waits for room to send before it queues all the same.
// A caller flushing into a peer that stopped reading waits this at each
// flush; its close then waits kCloseSendWaitMs more for the send side.
constexpr DWORD kSendRoomWaitMs = 2000;

}  // namespace

Connection* Connection::Create(ChannelKind kind, const NotifyTargets& notify, Transport& transport) {
  return new (std::nothrow) Connection(kind, notify, transport);
}

Connection::Connection(ChannelKind kind, const NotifyTargets& notify, Transport& transport)
    : Channel(kind, transport), notify_(notify), write_position_(outgoing_) {
  memset(outgoing_, 0, sizeof(outgoing_));
  CountConnectionCreated();
  CountConnectionOwned();
}

Connection::~Connection() {
  // Records never dispatched go with the receive queue.
  CountConnectionDestroyed();
}

void Connection::Start() {
  Channel::Start();
  transport::ApplyStartOptions(kind(), handle(), disable_nagle());
  MarkOpen();
}

void Connection::Close(CloseCause cause, Status status) {
  // Only the close that ended an open channel wakes the caller: a read and a
  // write failing together, or a failure racing the client's own close, must
  // not wake it twice.
  // Sealed first: whoever sees the close sees every record queued before it.
  receive_queue_.Seal();
  if (CloseChannel(cause, status) && cause != CloseCause::ByClient) Announce(0, true);
}

void Connection::OnMessages(MessageRecord* messages) {
  // Counted before it can be dispatched, so the count never drops below the
  // records it stands for.
  const uint32_t footprint = MessageRecord::Footprint(messages->length());
  const uint32_t count = messages->messages();
  queued_bytes_ += footprint;
  const bool queued = receive_queue_.Push(messages);
  messages->Release();
  if (!queued) {
    // Sealed: the channel has been closed and the caller told so.
    queued_bytes_ -= footprint;
    return;
  }
  Announce(count, false);
}

void Connection::Announce(uint32_t messages, bool close) {
  uint32_t state = announce_.load();
  for (;;) {
    if ((state & kLetGo) != 0) return;
    if ((state & kHandedOut) != 0) break;
    // Kept for the hand-out; a count that would run into the flags saturates
    // (the queue holds far fewer messages than that).
    uint32_t waiting = (state & kWaitingMessages) + messages;
    if (waiting > kWaitingMessages) waiting = kWaitingMessages;
    const uint32_t next = (state & ~kWaitingMessages) | waiting | (close ? kCloseWaiting : 0u);
    if (announce_.compare_exchange_weak(state, next)) return;
  }
  Notify(messages + (close ? 1u : 0u));
}

void Connection::HandOut() {
  const uint32_t before = announce_.fetch_or(kHandedOut);
  assert((before & kHandedOut) == 0);
  if ((before & kLetGo) != 0) return;
  const uint32_t waiting = (before & kWaitingMessages) + ((before & kCloseWaiting) != 0 ? 1u : 0u);
  if (waiting != 0) Notify(waiting);
}

bool Connection::ReceiveBacklogFull() { return queued_bytes_.load() >= kReceiveHighWater; }

bool Connection::FinishConnect(HANDLE handle, uint32_t max_receive_size, bool disable_nagle) {
  // A peer is at the other end from here on, whatever step fails below.
  had_handle_ = true;
  DWORD error = ERROR_SUCCESS;
  if (!transport().Bind(kind(), handle)) {
    error = GetLastError();
  } else if (!Attach(handle, max_receive_size, disable_nagle)) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (error != ERROR_SUCCESS) {
    transport().Close(kind(), handle, nullptr);
    // The caller learns which step failed, not how the close went.
    SetLastError(error);
    return false;
  }
  Start();
  // Decided by the first read's own issue: once issued, the connection was
  // made, even if that read closes it at once on a pool thread (the Open
  // message then finds it closed). A read the system refused has closed the
  // channel here: nothing was connected after all, and the caller moves on
  // to its next attempt.
  if (!ArmRead()) {
    SetLastError(ErrorOfStatus(close_status()));
    return false;
  }
  return true;
}

void Connection::Notify(uint32_t messages) {
  if (notify_.window != nullptr && notify_.message != 0) {
    for (uint32_t i = 0; i < messages; ++i) PostMessageA(notify_.window, notify_.message, 0, 0);
  }
  if (notify_.event != nullptr) SetEvent(notify_.event);
}

ReserveResult Connection::ReserveMessage(uint32_t size, uint8_t** room) {
  if (IsClosed()) return ReserveResult::ChannelClosed;
  const uint32_t left = kOutgoingCapacity - outgoing_used();
  // The send id goes into the header, so the room must hold one.
  if (left < size || size < kMessageHeaderSize) return ReserveResult::NotUsable;
  uint8_t* start = write_position_;
  PutSendId(start, NextSendId());
  write_position_ += size;
  *room = start;
  return ReserveResult::Reserved;
}

uint32_t Connection::NextSendId() {
  ++send_id_counter_;
  if (send_id_counter_ == 0) send_id_counter_ = 1;
  return send_id_counter_;
}

void Connection::AbandonMessage(uint8_t* room, uint32_t size) {
  uint8_t* const end = outgoing_ + kOutgoingCapacity;
  if (room == nullptr || room < outgoing_ || room > write_position_ || size > static_cast<uint32_t>(end - room)) {
    return;
  }
  write_position_ = room;
  memset(room, 0, size);
}

FlushResult Connection::Flush(Status* not_sent) {
  const uint32_t used = outgoing_used();
  if (used == 0) return FlushResult::NothingToSend;
  MessageRecord* record = MessageRecord::Create(used, AllocationSite::OutgoingRecord);
  if (record == nullptr) return FlushResult::NoMemory;
  memcpy(record->data(), outgoing_, used);
  // A caller that writes faster than the peer reads waits here for room,
  // rather than the send queue growing without bound.
  WaitForSendRoom(kSendRoomWaitMs);
  const Status sent = QueueSend(record);
  // The buffer is emptied either way: a channel that took nothing never will.
  write_position_ = outgoing_;
  memset(outgoing_, 0, used);
  record->Release();
  if (sent == kOk) return FlushResult::Handed;
  if (not_sent != nullptr) *not_sent = sent;
  return FlushResult::NotSent;
}

DispatchResult Connection::Dispatch(DispatchCallback callback, void* context) {
  assert(callback != nullptr);
  // Looked at before the take: the queue is sealed before a close shows, so
  // a close seen here has nothing left behind the batch.
  const bool closed = IsClosed();
  RecordBatch batch = receive_queue_.TakeAll();
  while (MessageRecord* record = batch.Pop()) {
    const uint32_t footprint = MessageRecord::Footprint(record->length());
    MessageCursor cursor(*record);
    const uint8_t* message = nullptr;
    uint32_t size = 0;
    while (cursor.Next(&message, &size)) {
      if (size >= kRecvHeaderSize) callback(message, size, context);
    }
    record->Release();
    // The dispatch that brings the backlog down across the low mark looks
    // for a paused read (under the state lock, where the read path pauses):
    // reading again at once lets the next bytes come in while the callback
    // works through the rest. Above the mark the pause holds, so that each
    // resumed stretch of reading is long.
    const uint32_t before = queued_bytes_.fetch_sub(footprint);
    if (before > kReceiveLowWater && before - footprint <= kReceiveLowWater) ResumeReading();
  }
  return closed ? DispatchResult::ChannelClosed : DispatchResult::Drained;
}

void Connection::Teardown(DWORD send_wait_ms) {
  // Muted first: the caller is in its close and must find nothing pending
  // from this connection once it returns.
  announce_.fetch_or(kLetGo);
  if (had_handle_) Sleep(kCloseSettleMs);
  // Closing cancels a write still outstanding (a pipe write fails with its
  // handle, closesocket aborts a pending overlapped send) and drops what is
  // queued behind it, though each was reported sent: they get until the
  // bound to reach the transport. Usually nothing is left and this returns
  // at once.
  WaitSendSideEmpty(send_wait_ms);
  Close(CloseCause::ByClient, kOk);
  ClearSendSide();
  // The owner's reference keeps the object while its operations come back;
  // then it is normally the last, and the object goes here. One held longer
  // than the wait goes on the thread that gives back its last reference.
  WaitOperationsBack(kOperationsWaitMs);
  CountConnectionDisowned();
  Release();
  // Windows Sockets stop only under no channel object: one still waiting
  // for a completion could otherwise have its socket torn away.
  if (LiveChannelCount() == 0) StopSocketLibrary();
}

}  // namespace halyard
