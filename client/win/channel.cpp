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
  send_queue_.Clear();
  {
    Lock lock(state_lock_);
    FreeRecordInFlight();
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
  {
    Lock lock(state_lock_);
    was_open = state_ == kOpen;
    state_ = kClosed;
    old_handle = handle_;
    if (was_open) {
      // Taken under the lock: a read or write is issued only under it and only
      // while open, so none can reach a handle value that is being closed.
      handle_ = INVALID_HANDLE_VALUE;
      if (cause != CloseCause::ByClient) InterlockedExchange(&close_status_, status);
    }
  }
  if (was_open) {
    transport_.Close(kind_, old_handle);
    transport::CloseBlockEvents(&read_block_, &write_block_);
  }
  // Published last: whoever sees the cause also sees the status.
  InterlockedExchange(&close_cause_, static_cast<LONG>(cause));
  return was_open;
}

void Channel::OnMessages(MessageRecord* messages) { messages->Release(); }

bool Channel::ReceiveBacklogFull() { return false; }

void Channel::ArmRead() {
  IssueOutcome outcome;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return;
    outcome = IssueReadLocked();
  }
  // Whoever called holds a reference of its own, so the completion's Release
  // is never the last here.
  if (!outcome.completes_later) CompleteAtSubmit(&read_block_, outcome.failure);
}

void Channel::ContinueReading() {
  if (ReceiveBacklogFull()) {
    // The flag goes up before the backlog is looked at again, and a dispatch
    // lowers the backlog before it looks at the flag: one of the two sees the
    // other, so a backlog drained meanwhile cannot leave the reads stopped.
    read_paused_.store(true);
    if (ReceiveBacklogFull() || !read_paused_.exchange(false)) return;
  }
  ArmRead();
}

void Channel::ResumeReading() {
  // Whoever takes the flag down issues the read; a paused channel has none.
  if (!read_paused_.load() || !read_paused_.exchange(false)) return;
  ArmRead();
}

IssueOutcome Channel::IssueReadLocked() {
  // One read at a time: the framing's free tail belongs to it. It stays
  // outstanding until its completion has run, also one that failed at submit.
  assert(!read_outstanding_ && !read_paused_);
  read_outstanding_ = true;
  read_block_.ResetStatus();
  AddRef();
  return transport_.IssueRead(kind_, handle_, framing_.FreeTail(), framing_.FreeTailLength(),
                              &read_block_);
}

bool Channel::QueueSend(MessageRecord* record) {
  Status failure;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return false;
    if (!send_queue_.Push(record)) return false;
    failure = SendNext(false);
  }
  // The record is queued either way; a write that failed at submit reports
  // through the close it causes. The caller's reference keeps the channel.
  if (failure != kOk) CompleteAtSubmit(&write_block_, failure);
  return true;
}

Status Channel::SendNext(bool from_completed_write) {
  // A write in flight continues the queue itself when it completes.
  if (!from_completed_write && sending_) return kOk;
  assert(!from_completed_write || sending_);
  FreeRecordInFlight();
  MessageRecord* record = send_queue_.Pop();
  if (record == nullptr) {
    sending_ = false;
    return kOk;
  }
  // The queue's reference goes with the record in flight until the write is
  // done with its bytes.
  record_in_flight_ = record;
  write_block_.ResetStatus();
  AddRef();
  // Set before the issue: until its completion has run, this write is in
  // flight, even one that failed at submit.
  sending_ = true;
  const IssueOutcome outcome =
      transport_.IssueWrite(kind_, handle_, record->data(), record->length(), &write_block_);
  return outcome.completes_later ? kOk : outcome.failure;
}

void Channel::CompleteAtSubmit(IoContext* block, Status failure) {
  assert(failure != kOk);
  // The block as the system leaves a failed operation: its status, nothing moved.
  block->overlapped.Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(failure));
  block->overlapped.InternalHigh = 0;
  Complete(block, static_cast<DWORD>(failure), 0);
}

void Channel::FreeRecordInFlight() {
  if (record_in_flight_ != nullptr) record_in_flight_->Release();
  record_in_flight_ = nullptr;
}

bool Channel::sending() {
  Lock lock(state_lock_);
  return sending_;
}

void Channel::ClearSendSide() {
  send_queue_.Clear();
  Lock lock(state_lock_);
  // The record in flight stays until the channel's resources go: a write may
  // still be outstanding on the closed transport, reading from it.
  sending_ = false;
}

void Channel::AddRef() { AtomicIncrement(&refs_); }

void Channel::LetGo() {
  assert(!let_go_);
  let_go_ = true;
  CountChannelLetGo();
}

void Channel::Release() {
  if (AtomicDecrement(&refs_) == 0) {
    // Read before the object goes; the owner set it before its own Release.
    const bool let_go = let_go_;
    FreeResources();
    delete this;
    // Only now, with the destructors run and the memory given back, is the
    // object gone: a teardown waiting for it may stop sockets or let the
    // process end.
    CountChannelGone(let_go);
  }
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
  if (!block->is_write) {
    Lock lock(state_lock_);
    assert(read_outstanding_);
    read_outstanding_ = false;
  }
  if (IsOpen()) {
    if (status != kOk && !transport::IsDataStatus(kind_, status)) {
      Close(CauseForStatus(status), status);
    } else if (bytes == 0) {
      Close(CloseCause::NothingMoved, kPeerClosed);
    } else if (block->is_write) {
      // The whole record counts as written; the byte count is not compared.
      Status failure = kOk;
      {
        Lock lock(state_lock_);
        if (state_ == kOpen) failure = SendNext(true);
      }
      // The next write's own completion; this one's reference still holds
      // the channel.
      if (failure != kOk) CompleteAtSubmit(&write_block_, failure);
    } else {
      ReadCompleted(bytes);
    }
  }
  // The reference of the completed operation. A read armed above holds its
  // own already, so the channel outlives the step from one read to the next.
  Release();
}

void Channel::ReadCompleted(DWORD bytes) {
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

VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return;
  IoContext* block = IoContext::FromOverlapped(overlapped);
  block->channel->Complete(block, status, bytes);
}

}  // namespace halyard
