#include "channel.h"

#include <assert.h>
#include <string.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"

namespace halyard {

CloseCause CauseForStatus(Status status) {
  switch (status) {
    case kStatusCancelled:
      return CloseCause::Cancelled;
    case kStatusRemoteDisconnect:
    case kStatusPipeBroken:
    case kStatusConnectionReset:
      return CloseCause::ConnectionBroken;
    default:
      return CloseCause::TransportFailed;
  }
}

Channel::Channel(ChannelKind kind, Transport& transport) : kind_(kind), transport_(transport) {
  memset(&read_block_, 0, sizeof(read_block_));
  memset(&write_block_, 0, sizeof(write_block_));
  read_block_.channel = this;
  write_block_.channel = this;
  write_block_.is_write = 1;
  CountChannelCreated();
}

void* Channel::operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, AllocationSite::ConnectionObject);
}

void* Channel::operator new(size_t size) {
  void* block = Allocate(size, AllocationSite::ConnectionObject);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Channel::operator delete(void* block) noexcept { Free(block); }

void Channel::operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }

// The send queue empties itself (giving its references back) as it goes.
Channel::~Channel() = default;

bool Channel::Attach(HANDLE handle, uint32_t max_message_size, bool disable_nagle) {
  if (!framing_.Attach(max_message_size, kChannelReceiveCapacity)) return false;
  handle_ = handle;
  disable_nagle_ = disable_nagle;
  close_cause_ = 0;
  memset(&read_block_, 0, sizeof(read_block_));
  memset(&write_block_, 0, sizeof(write_block_));
  read_block_.channel = this;
  write_block_.channel = this;
  write_block_.is_write = 1;
  record_in_flight_ = nullptr;
  read_outstanding_ = false;
  read_paused_ = false;
  state_ = kClosed;
  return true;
}

void Channel::Start() {
  {
    Lock lock(state_lock_);
    send_queue_.Clear();
    FreeRecordInFlight();
    send_backlog_ = 0;
    sending_ = false;
  }
  framing_.Reset();
  transport::CreateBlockEvents(kind_, &read_block_, &write_block_);
}

void Channel::MarkOpen() {
  Lock lock(state_lock_);
  state_ = kOpen;
}

void Channel::Close(CloseCause cause, Status status) { CloseChannel(cause, status); }

bool Channel::CloseChannel(CloseCause cause, Status status) {
  HANDLE old_handle;
  bool was_open;
  bool reading;
  {
    Lock lock(state_lock_);
    was_open = state_ == kOpen;
    state_ = kClosed;
    old_handle = handle_;
    reading = read_outstanding_;
    if (was_open) {
      // Taken under the lock: a read or write is issued only under it and only
      // while open, so none can reach a handle value that is being closed, and
      // the read block named to the transport is not issued again.
      handle_ = INVALID_HANDLE_VALUE;
      if (cause != CloseCause::ByClient) InterlockedExchange(&close_status_, status);
    }
  }
  if (was_open) {
    transport_.Close(kind_, old_handle, reading ? &read_block_ : nullptr);
    transport::CloseBlockEvents(&read_block_, &write_block_);
  }
  // Published last: whoever sees the cause also sees the status.
  InterlockedExchange(&close_cause_, static_cast<LONG>(cause));
  // A flush waiting for room to send waits no more.
  if (was_open) WakeWaiters();
  return was_open;
}

void Channel::OnMessages(MessageRecord* messages) { messages->Release(); }

bool Channel::ReceiveBacklogFull() { return false; }

bool Channel::ArmRead() {
  IoContext* refused;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return false;
    refused = IssueReadLocked();
  }
  if (refused == nullptr) return true;
  // Whoever called holds a reference of its own, so the completion's Release
  // is never the last here.
  CompleteRefused(refused);
  return false;
}

void Channel::ContinueReading() {
  IoContext* refused;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return;
    if (ReceiveBacklogFull()) {
      // No read and no reference for one while paused; a dispatch that
      // brings the backlog down to the low mark issues it (ResumeReading).
      read_paused_ = true;
      return;
    }
    refused = IssueReadLocked();
  }
  CompleteRefused(refused);
}

void Channel::ResumeReading() {
  IoContext* refused;
  {
    Lock lock(state_lock_);
    if (!read_paused_ || state_ != kOpen) return;
    read_paused_ = false;
    refused = IssueReadLocked();
  }
  // The caller holds the owner's reference.
  CompleteRefused(refused);
}

IoContext* Channel::IssueReadLocked() {
  // One read at a time: the framing's free tail belongs to it. It stays
  // outstanding until its completion has run, also one refused at submit.
  assert(!read_outstanding_ && !read_paused_);
  read_outstanding_ = true;
  read_block_.ResetStatus();
  AddRef();
  const uint32_t room = framing_.FreeTailLength();
  const uint32_t length = room < kChannelReadSize ? room : kChannelReadSize;
  return Refused(&read_block_, transport_.IssueRead(kind_, handle_, framing_.FreeTail(), length, &read_block_));
}

Status Channel::QueueSend(MessageRecord* record) {
  IoContext* refused;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen || !send_queue_.Push(record)) return IsClosed() ? close_status() : kFail;
    send_backlog_ += MessageRecord::Footprint(record->length());
    // A write in flight continues the queue itself when it completes.
    if (sending_) return kOk;
    refused = SendNextLocked();
  }
  if (refused == nullptr) return kOk;
  // The refused write closes the channel through its completion, here; the
  // caller's reference keeps the channel.
  CompleteRefused(refused);
  return close_status();
}

IoContext* Channel::SendNextLocked() {
  FreeRecordInFlight();
  MessageRecord* record = send_queue_.Pop();
  if (record == nullptr) {
    sending_ = false;
    return nullptr;
  }
  // The queue's reference goes with the record in flight until the write is
  // done with its bytes.
  record_in_flight_ = record;
  write_block_.ResetStatus();
  AddRef();
  // Set before the issue: until its completion has run, this write is in
  // flight, even one refused at submit.
  sending_ = true;
  return Refused(&write_block_, transport_.IssueWrite(kind_, handle_, record->data(), record->length(), &write_block_));
}

IoContext* Channel::Refused(IoContext* block, const IssueOutcome& outcome) {
  if (outcome.issued) return nullptr;
  assert(outcome.failure != kOk);
  // The block as the system leaves a failed operation: its status, nothing moved.
  block->overlapped.Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(outcome.failure));
  block->overlapped.InternalHigh = 0;
  return block;
}

void Channel::CompleteRefused(IoContext* block) {
  if (block == nullptr) return;
  Complete(block, static_cast<DWORD>(block->overlapped.Internal), 0);
}

void Channel::FreeRecordInFlight() {
  if (record_in_flight_ == nullptr) return;
  send_backlog_ -= MessageRecord::Footprint(record_in_flight_->length());
  record_in_flight_->Release();
  record_in_flight_ = nullptr;
}

bool Channel::sending() {
  Lock lock(state_lock_);
  return sending_;
}

bool Channel::read_paused() {
  Lock lock(state_lock_);
  return read_paused_;
}

void Channel::ClearSendSide() {
  Lock lock(state_lock_);
  // Only what waits in the queue goes; the record in flight is still counted.
  send_backlog_ = record_in_flight_ != nullptr ? MessageRecord::Footprint(record_in_flight_->length()) : 0u;
  send_queue_.Clear();
  // The record in flight stays until the channel's resources go: a write may
  // still be outstanding on the closed transport, reading from it.
  sending_ = false;
}

void Channel::AddRef() { AtomicIncrement(&refs_); }

void Channel::Release() {
  const int32_t left = AtomicDecrement(&refs_);
  assert(left >= 0);
  if (left == 1) {
    // Perhaps the owner's teardown waits for this; the object is not touched
    // any more, since the owner may free it at once.
    WakeWaiters();
    return;
  }
  if (left != 0) return;
  FreeResources();
  delete this;
  // Only now, with the destructors run and the memory given back, is the
  // object gone.
  CountChannelGone();
}

bool Channel::WaitOperationsBack(DWORD timeout_ms) {
  return WaitOnClientCondition([](const void* refs) { return static_cast<const Counter32*>(refs)->load() == 1; },
                               &refs_, timeout_ms);
}

void Channel::WaitForSendRoom(DWORD timeout_ms) {
  if (send_backlog() < kSendHighWater) return;
  WaitOnClientCondition(
      [](const void* channel) {
        const Channel* c = static_cast<const Channel*>(channel);
        return c->send_backlog() < kSendLowWater || !c->IsOpen();
      },
      this, timeout_ms);
}

bool Channel::WaitSendSideEmpty(DWORD timeout_ms) {
  // Every record queued or in flight counts in the backlog until its write
  // is done, so 0 means nothing is left to send.
  WaitOnClientCondition(
      [](const void* channel) {
        const Channel* c = static_cast<const Channel*>(channel);
        return c->send_backlog() == 0 || !c->IsOpen();
      },
      this, timeout_ms);
  return send_backlog() == 0;
}

void Channel::FreeResources() {
  send_queue_.Clear();
  framing_.FreeResources();
  // Nothing is outstanding any more, so the last write's record can go.
  FreeRecordInFlight();
  // Only a channel that was started and never closed still has these.
  transport::CloseBlockEvents(&read_block_, &write_block_);
}

void Channel::Complete(IoContext* block, DWORD reported_status, DWORD reported_bytes) {
  const Status status = transport::CompletionStatus(reported_status, &block->overlapped);
  const DWORD bytes = transport::CompletionBytes(reported_status, reported_bytes, &block->overlapped);
  if (block->is_write) {
    WriteCompleted(status, bytes);
  } else {
    ReadCompleted(status, bytes);
  }
  // The completed operation's reference.
  Release();
}

void Channel::WriteCompleted(Status status, DWORD bytes) {
  if (GoesNoFurther(status, bytes)) return;
  // The whole record counts as written; the byte count is not compared.
  IoContext* refused;
  {
    Lock lock(state_lock_);
    assert(sending_ || state_ != kOpen);
    if (state_ != kOpen) return;
    refused = SendNextLocked();
  }
  // A flush may wait for the backlog to come down, a teardown for it to
  // empty (0 is below the low mark too).
  if (send_backlog() < kSendLowWater) WakeWaiters();
  CompleteRefused(refused);
}

void Channel::ReadCompleted(Status status, DWORD bytes) {
  {
    Lock lock(state_lock_);
    assert(read_outstanding_);
    read_outstanding_ = false;
  }
  if (GoesNoFurther(status, bytes)) return;
  framing_.AddReceived(bytes);
  // Once closed nothing more is taken out: the caller has been told of the
  // close, and a message queued after it would never be looked for.
  while (IsOpen()) {
    MessageRecord* messages = nullptr;
    switch (framing_.TakeMessages(&messages)) {
      case ExtractResult::MessageReady:
        OnMessages(messages);
        continue;
      case ExtractResult::NeedMore:
        ContinueReading();
        return;
      case ExtractResult::TooLong:
        Close(CloseCause::MessageTooLong, kAbort);
        return;
      case ExtractResult::TooShort:
        Close(CloseCause::MessageTooShort, kAbort);
        return;
      case ExtractResult::NoMemory:
        Close(CloseCause::OutOfMemory, kOutOfMemory);
        return;
    }
    return;
  }
}

bool Channel::GoesNoFurther(Status status, DWORD bytes) {
  if (!IsOpen()) return true;
  if (status != kOk && !transport::IsDataStatus(kind_, status)) {
    Close(CauseForStatus(status), status);
    return true;
  }
  if (bytes == 0) {
    Close(CloseCause::NothingMoved, kPeerClosed);
    return true;
  }
  return false;
}

VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return;
  IoContext* block = IoContext::FromOverlapped(overlapped);
  block->channel->Complete(block, status, bytes);
}

}  // namespace halyard
