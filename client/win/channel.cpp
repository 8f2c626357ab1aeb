#include "channel.h"

#include <assert.h>
#include <string.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"

namespace halyard {

// Runs the completion of an operation that ended at submit on a pool thread
// (Channel::CompleteEnded).
DWORD WINAPI CompleteOnPool(void* block);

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

bool Channel::Attach(HANDLE handle, uint32_t max_message_size, bool disable_nagle,
                     bool skips_pool_on_success) {
  if (!framing_.Attach(max_message_size, kChannelReceiveCapacity)) return false;
  handle_ = handle;
  disable_nagle_ = disable_nagle;
  skips_pool_on_success_ = skips_pool_on_success;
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

void Channel::OnReadDone(bool /*more_follow*/) {}

bool Channel::ReceiveBacklogFull() { return false; }

void Channel::ArmRead() {
  // Whoever called holds a reference of its own, so the completion's Release
  // is never the last here.
  CompleteEnded(IssueRead());
}

IoContext* Channel::IssueRead() {
  IssueOutcome outcome;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return nullptr;
    outcome = IssueReadLocked();
  }
  return EndedAtSubmit(&read_block_, outcome);
}

IoContext* Channel::ContinueReading() {
  if (ReceiveBacklogFull()) {
    // The flag goes up before the backlog is looked at again, and a dispatch
    // lowers the backlog before it looks at the flag: one of the two sees the
    // other, so a backlog drained meanwhile cannot leave the reads stopped.
    read_paused_.store(true);
    if (ReceiveBacklogFull() || !read_paused_.exchange(false)) return nullptr;
  }
  return IssueRead();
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
  const uint32_t room = framing_.FreeTailLength();
  const uint32_t length = room < kChannelReadSize ? room : kChannelReadSize;
  return transport_.IssueRead(kind_, handle_, framing_.FreeTail(), length, &read_block_);
}

bool Channel::QueueSend(MessageRecord* record) {
  IoContext* ended;
  {
    Lock lock(state_lock_);
    if (state_ != kOpen) return false;
    if (!send_queue_.Push(record)) return false;
    ended = SendNext(false);
  }
  // The record is queued either way; a write that failed at submit reports
  // through the close it causes. The caller's reference keeps the channel.
  CompleteEnded(ended);
  return true;
}

IoContext* Channel::SendNext(bool from_completed_write) {
  // A write in flight continues the queue itself when it completes.
  if (!from_completed_write && sending_) return nullptr;
  assert(!from_completed_write || sending_);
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
  // flight, even one that failed at submit.
  sending_ = true;
  const IssueOutcome outcome =
      transport_.IssueWrite(kind_, handle_, record->data(), record->length(), &write_block_);
  return EndedAtSubmit(&write_block_, outcome);
}

IoContext* Channel::EndedAtSubmit(IoContext* block, const IssueOutcome& outcome) {
  if (!outcome.issued) {
    assert(outcome.failure != kOk);
    // The block as the system leaves a failed operation: its status, nothing moved.
    block->overlapped.Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(outcome.failure));
    block->overlapped.InternalHigh = 0;
    return block;
  }
  // Finished in the call: the system has filled the block, and reports
  // nothing more when this handle skips the pool on success.
  if (outcome.finished && skips_pool_on_success_) return block;
  return nullptr;
}

void Channel::CompleteEnded(IoContext* block) {
  if (block == nullptr) return;
  // A success goes to a pool thread, where completions run, as if the system
  // had reported it there; a failure completes here, so that the channel is
  // closed before the issuer goes on. When the pool takes no work the success
  // completes here too: still exactly once.
  if (block->overlapped.Internal == 0 &&
      QueueUserWorkItem(CompleteOnPool, block, WT_EXECUTEDEFAULT)) {
    return;
  }
  CompleteFilled(block);
}

void Channel::CompleteFilled(IoContext* block) {
  Complete(block, static_cast<DWORD>(block->overlapped.Internal),
           static_cast<DWORD>(block->overlapped.InternalHigh));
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
  for (;;) {
    IoContext* ended = CompleteOne(block, reported_status, reported_bytes);
    // The reference of the completed operation. One issued above holds its
    // own already, so the channel outlives the step from one to the next.
    assert(ended == nullptr || refs_ > 1);
    Release();
    if (ended == nullptr) return;
    // The next read or write ended in its issuing call: its completion is the
    // next round here, not a call inside this one, so a peer whose bytes are
    // always waiting cannot deepen the stack.
    block = ended;
    reported_status = static_cast<DWORD>(block->overlapped.Internal);
    reported_bytes = static_cast<DWORD>(block->overlapped.InternalHigh);
  }
}

IoContext* Channel::CompleteOne(IoContext* block, DWORD reported_status, DWORD reported_bytes) {
  const Status status = transport::CompletionStatus(reported_status, &block->overlapped);
  const DWORD bytes = transport::CompletionBytes(reported_status, reported_bytes, &block->overlapped);
  if (!block->is_write) {
    {
      Lock lock(state_lock_);
      assert(read_outstanding_);
      read_outstanding_ = false;
    }
    IoContext* next = GoesNoFurther(status, bytes) ? nullptr : ReadCompleted(bytes);
    // Known only here: whether the next read found bytes waiting, so that its
    // messages join these at once.
    OnReadDone(next != nullptr && next->overlapped.Internal == 0 && next->overlapped.InternalHigh != 0);
    return next;
  }
  if (GoesNoFurther(status, bytes)) return nullptr;
  // The whole record counts as written; the byte count is not compared.
  Lock lock(state_lock_);
  return state_ == kOpen ? SendNext(true) : nullptr;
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

IoContext* Channel::ReadCompleted(DWORD bytes) {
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
        return ContinueReading();
      case ExtractResult::TooLong:
        Close(CloseCause::MessageTooLong, kAbort);
        return nullptr;
      case ExtractResult::TooShort:
        Close(CloseCause::MessageTooShort, kAbort);
        return nullptr;
      case ExtractResult::NoMemory:
        Close(CloseCause::OutOfMemory, kOutOfMemory);
        return nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

DWORD WINAPI CompleteOnPool(void* context) {
  IoContext* block = static_cast<IoContext*>(context);
  block->channel->CompleteFilled(block);
  return 0;
}

VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return;
  IoContext* block = IoContext::FromOverlapped(overlapped);
  block->channel->Complete(block, status, bytes);
}

}  // namespace halyard
