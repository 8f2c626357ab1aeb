/*
 * Passes a channel's reads and writes on to the system transport, except those a test has planned
 * to fail, be held or return late. Issue counts each operation and looks up its plan under the
 * lock. Completions made here run on threads of their own and enter the same routine as the
 * system's, which settles the count of outstanding writes before the channel is told. Held writes
 * wait in a list until ReleaseHeld issues them or Close completes them. The lock is released
 * before the system transport is called or a completion delivered, because completed writes take
 * it again.
 */
#include "faulty_transport.h"

#include "client/win/channel.h"

#include <new>

namespace test_support {

using halyard::ChannelKind;
using halyard::IoContext;
using halyard::IssueOutcome;
using halyard::Lock;
using halyard::Status;

namespace {

constexpr Status kStatusCancelled = static_cast<Status>(0xC0000120u);

// What one delivery needs; DeliverCompletion deletes it. `delivered` points into the transport,
// which stays alive because its destructor waits for the delivery threads.
struct Delivery {
  IoContext* block;
  Status status;
  DWORD bytes;
  DWORD delay_ms;
  halyard::Counter32* delivered;
};

}  // namespace

// The completion routine of the handles this transport binds.
VOID CALLBACK FaultyTransportCompleted(DWORD status, DWORD bytes, LPOVERLAPPED overlapped) {
  IoContext* block = IoContext::FromOverlapped(overlapped);
  // Done first, so that a write issued from inside OnIoComplete is not counted together with the
  // one that has just finished. The cast requires the block's channel to use a FaultyTransport.
  if (block->is_write) static_cast<FaultyTransport&>(block->channel->transport()).WriteCompleted();
  halyard::OnIoComplete(status, bytes, overlapped);
}

namespace {

DWORD WINAPI DeliverCompletion(void* argument) {
  Delivery* d = static_cast<Delivery*>(argument);
  // A scripted delay of the system's completion, not a wait for anything.
  if (d->delay_ms != 0) Sleep(d->delay_ms);
  // As the system leaves the block of a finished operation.
  d->block->overlapped.Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(d->status));
  d->block->overlapped.InternalHigh = d->bytes;
  FaultyTransportCompleted(static_cast<DWORD>(d->status), d->bytes, &d->block->overlapped);
  // Raised only after the channel's routine has returned, so a test that sees the new count knows
  // that the routine has finished.
  halyard::AtomicIncrement(d->delivered);
  delete d;
  return 0;
}

}  // namespace

// Both events are manual-reset, so a wait does not use them up. closed_event_ stays set after the
// first Close, while held_event_ is set as long as held_ has entries.
FaultyTransport::FaultyTransport()
    : closed_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      held_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

FaultyTransport::~FaultyTransport() {
  std::vector<HANDLE> threads;
  {
    // The handles are taken out under the lock but waited for without it: a thread delivering a
    // write needs the lock in WriteCompleted, and waiting while holding it would deadlock.
    Lock lock(lock_);
    threads.swap(threads_);
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(closed_event_);
  CloseHandle(held_event_);
}

void FaultyTransport::Plan(Direction direction, int n, Fault fault, Status status, DWORD delay_ms) {
  Lock lock(lock_);
  plan_.push_back(Planned{direction, n, fault, status, delay_ms});
}

std::vector<uint32_t> FaultyTransport::read_lengths() {
  Lock lock(lock_);
  return read_lengths_;
}

int FaultyTransport::issued(Direction direction) {
  Lock lock(lock_);
  return direction == Direction::Read ? reads_ : writes_;
}

int FaultyTransport::delivered() { return halyard::AtomicRead(&delivered_); }

bool FaultyTransport::WaitHeld(DWORD timeout_ms) {
  return WaitForSingleObject(held_event_, timeout_ms) == WAIT_OBJECT_0;
}

bool FaultyTransport::ReleaseHeld() {
  HeldWrite write;
  {
    Lock lock(lock_);
    if (held_.empty()) return false;
    write = held_.front();
    held_.erase(held_.begin());
    // Reset in the same locked step that empties the list; after unlocking, it could wipe out the
    // signal of a write held in the meantime.
    if (held_.empty()) ResetEvent(held_event_);
  }
  // Goes straight to the system transport and not through Issue, so the write is not counted or
  // matched against the plan a second time.
  const IssueOutcome outcome =
      halyard::SystemTransport().IssueWrite(write.kind, write.handle, write.data, write.length, write.block);
  // The channel was told this write completes later, so it must.
  if (!outcome.issued) Deliver(write.block, outcome.failure, 0, 0);
  return true;
}

int FaultyTransport::most_writes_outstanding() {
  Lock lock(lock_);
  return most_writes_outstanding_;
}

int FaultyTransport::writes_after_close() {
  Lock lock(lock_);
  return writes_after_close_;
}

int FaultyTransport::closes() {
  Lock lock(lock_);
  return closes_;
}

int FaultyTransport::closes_cancelling_the_read() {
  Lock lock(lock_);
  return closes_cancelling_the_read_;
}

void FaultyTransport::WriteCompleted() {
  Lock lock(lock_);
  --writes_outstanding_;
}

bool FaultyTransport::Bind(ChannelKind /*kind*/, HANDLE handle) {
  return BindIoCompletionCallback(handle, FaultyTransportCompleted, 0) != FALSE;
}

IssueOutcome FaultyTransport::IssueRead(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                        IoContext* block) {
  // Runs without lock_ and before the read is counted, so an observer that asks issued() sees only
  // the earlier reads.
  if (on_read_issue_) on_read_issue_();
  return Issue(Direction::Read, kind, handle, data, length, block);
}

IssueOutcome FaultyTransport::IssueWrite(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                         IoContext* block) {
  return Issue(Direction::Write, kind, handle, data, length, block);
}

IssueOutcome FaultyTransport::Issue(Direction direction, ChannelKind kind, HANDLE handle, uint8_t* data,
                                    uint32_t length, IoContext* block) {
  Planned planned{direction, 0, Fault::AtSubmit, halyard::kOk, 0};
  const Planned* fault = nullptr;
  {
    Lock lock(lock_);
    const int n = direction == Direction::Read ? ++reads_ : ++writes_;
    if (direction == Direction::Read) read_lengths_.push_back(length);
    if (direction == Direction::Write) {
      if (closes_ != 0) ++writes_after_close_;
      // Counted before the system can complete it; a refused one is taken
      // off again below.
      if (++writes_outstanding_ > most_writes_outstanding_) most_writes_outstanding_ = writes_outstanding_;
    }
    // There is no early exit, so the last plan made for an operation wins. It is copied because
    // plan_ may grow and move its elements once the lock is released.
    for (const Planned& p : plan_) {
      if (p.direction == direction && p.n == n) {
        planned = p;
        fault = &planned;
      }
    }
    if (fault != nullptr && fault->fault == Fault::Held) {
      // The channel is told that the write is under way, so its data and block must stay valid
      // until ReleaseHeld or Close deals with it. Meanwhile it counts as outstanding.
      held_.push_back(HeldWrite{kind, handle, data, length, block});
      SetEvent(held_event_);
      return IssueOutcome{true, halyard::kOk};
    }
  }
  if (fault != nullptr && fault->fault == Fault::AtSubmit) {
    // A write refused at submit gets no completion, so nothing else would take it off the count.
    if (direction == Direction::Write) WriteCompleted();
    return IssueOutcome{false, fault->status};
  }
  if (fault != nullptr && fault->fault == Fault::AtCompletion) {
    // The completion can reach the channel before this call has returned.
    Deliver(block, fault->status, 0, 0);
    return IssueOutcome{true, halyard::kOk};
  }
  halyard::Transport& system = halyard::SystemTransport();
  const IssueOutcome outcome = direction == Direction::Read ? system.IssueRead(kind, handle, data, length, block)
                                                            : system.IssueWrite(kind, handle, data, length, block);
  if (!outcome.issued && direction == Direction::Write) WriteCompleted();
  // A scripted slow call: the issuing thread is held, the operation runs on.
  if (fault != nullptr && fault->fault == Fault::SlowReturn) Sleep(fault->delay_ms);
  return outcome;
}

void FaultyTransport::Close(ChannelKind kind, HANDLE handle, IoContext* read) {
  // Called without lock_, which completions of cancelled writes need in WriteCompleted.
  halyard::SystemTransport().Close(kind, handle, read);
  std::vector<HeldWrite> held;
  {
    Lock lock(lock_);
    ++closes_;
    if (read != nullptr && read->is_write == 0) ++closes_cancelling_the_read_;
    // Swapping the list out under the lock means that a ReleaseHeld running at the same time
    // either gets a write or does not find it, so no block is completed twice.
    held.swap(held_);
    ResetEvent(held_event_);
  }
  for (const HeldWrite& write : held) {
    if (held_succeed_at_close_) {
      Deliver(write.block, halyard::kOk, write.length, close_delay_ms_);
    } else {
      Deliver(write.block, kStatusCancelled, 0, close_delay_ms_);
    }
  }
  // Set last: whoever waits on it finds the close counted and the held writes handed over for
  // delivery, though perhaps not yet completed.
  SetEvent(closed_event_);
}

void FaultyTransport::Deliver(IoContext* block, Status status, DWORD bytes, DWORD delay_ms) {
  // Once the thread is created it owns `d` and may delete it before CreateThread returns, so `d`
  // is used again here only when creation failed.
  Delivery* d = new Delivery{block, status, bytes, delay_ms, &delivered_};
  HANDLE thread = CreateThread(nullptr, 0, DeliverCompletion, d, 0, nullptr);
  if (thread == nullptr) {
    // No thread to deliver on: deliver here, still exactly once.
    DeliverCompletion(d);
    return;
  }
  Lock lock(lock_);
  threads_.push_back(thread);
}

}  // namespace test_support
