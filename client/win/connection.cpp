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

// The teardown's pause before it closes: writes still queued or in flight,
// the final flush's among them, get this long to reach the transport. The
// close does not wait for the send queue to drain; it cancels what is
// outstanding and drops what is still queued.
constexpr DWORD kCloseSettleMs = 100;
// How long a teardown waits for channel objects still held by operations
// that the close cancelled; those normally come back within a millisecond.
constexpr DWORD kChannelWaitMs = 5000;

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
  // not wake it twice or after it has let go.
  // Sealed first: whoever sees the close sees every record queued before it.
  receive_queue_.Seal();
  if (CloseChannel(cause, status) && cause != CloseCause::ByClient) Notify();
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
  unannounced_messages_ += count;
  unannounced_bytes_ += footprint;
}

void Connection::OnReadDone(bool more_follow) {
  if (unannounced_messages_ == 0) return;
  if (more_follow && unannounced_bytes_ < kWakeBatchLimit) return;
  const uint32_t messages = unannounced_messages_;
  unannounced_messages_ = 0;
  unannounced_bytes_ = 0;
  Notify(messages);
}

bool Connection::ReceiveBacklogFull() { return queued_bytes_.load() >= kReceiveHighWater; }

bool Connection::FinishConnect(HANDLE handle, uint32_t max_receive_size, bool disable_nagle) {
  DWORD error = ERROR_SUCCESS;
  bool skips_pool_on_success = false;
  if (!transport().Bind(kind(), handle, &skips_pool_on_success)) {
    error = GetLastError();
  } else if (!Attach(handle, max_receive_size, disable_nagle, skips_pool_on_success)) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (error != ERROR_SUCCESS) {
    transport().Close(kind(), handle);
    // The caller learns which step failed, not how the close went.
    SetLastError(error);
    return false;
  }
  Start();
  ArmRead();
  // A first read that fails at once has closed the channel: nothing was
  // connected after all, and the caller moves on to its next attempt.
  if (IsClosed()) {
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
  if (room == nullptr || room < outgoing_ || room > write_position_ ||
      size > static_cast<uint32_t>(end - room)) {
    return;
  }
  write_position_ = room;
  memset(room, 0, size);
}

FlushResult Connection::Flush() {
  const uint32_t used = outgoing_used();
  if (used == 0) return FlushResult::NothingToSend;
  MessageRecord* record = MessageRecord::Create(used, AllocationSite::OutgoingRecord);
  if (record == nullptr) return FlushResult::NoMemory;
  memcpy(record->data(), outgoing_, used);
  // A channel that is not open drops the record; the flush still counts.
  QueueSend(record);
  write_position_ = outgoing_;
  memset(outgoing_, 0, used);
  record->Release();
  return FlushResult::Handed;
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
    // Reading again as soon as the low mark is reached lets the next bytes
    // come in while the callback works through the rest.
    if ((queued_bytes_ -= footprint) <= kReceiveLowWater) ResumeReading();
  }
  return closed ? DispatchResult::ChannelClosed : DispatchResult::Drained;
}

void Connection::Teardown() {
  Sleep(kCloseSettleMs);
  Close(CloseCause::ByClient, kOk);
  ClearSendSide();
  LetGo();
  // The object may outlive this on a pool thread until its last outstanding
  // operation has come back; it is not touched after this.
  Release();
  // Woken by the last Release of this object (and of any other let go): then
  // no completion of it can run any more, so no notification reaches the
  // caller after the teardown, and its socket is closed before Windows
  // Sockets may stop.
  WaitLetGoChannelsGone(kChannelWaitMs);
  CountConnectionDisowned();
  if (OwnedConnectionCount() == 0) {
    StopSocketLibrary();
    MessageRecord::FreeSpareBlocks();
  }
}

}  // namespace halyard
