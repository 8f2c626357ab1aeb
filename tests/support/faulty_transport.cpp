#include "faulty_transport.h"

#include <new>

namespace test_support {

using halyard::ChannelKind;
using halyard::IoContext;
using halyard::IssueOutcome;
using halyard::Lock;
using halyard::Status;

namespace {

constexpr Status kStatusCancelled = static_cast<Status>(0xC0000120u);

struct Delivery {
  IoContext* block;
  Status status;
  DWORD bytes;
  DWORD delay_ms;
  halyard::Counter32* delivered;
};

DWORD WINAPI DeliverCompletion(void* argument) {
  Delivery* d = static_cast<Delivery*>(argument);
  // A scripted delay of the system's completion, not a wait for anything.
  if (d->delay_ms != 0) Sleep(d->delay_ms);
  // As the system leaves the block of a finished operation.
  d->block->overlapped.Internal = static_cast<ULONG_PTR>(static_cast<uint32_t>(d->status));
  d->block->overlapped.InternalHigh = d->bytes;
  halyard::OnIoComplete(static_cast<DWORD>(d->status), d->bytes, &d->block->overlapped);
  halyard::AtomicIncrement(d->delivered);
  delete d;
  return 0;
}

}  // namespace

FaultyTransport::FaultyTransport()
    : closed_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      held_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

FaultyTransport::~FaultyTransport() {
  std::vector<HANDLE> threads;
  {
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
    if (held_.empty()) ResetEvent(held_event_);
  }
  const IssueOutcome outcome = halyard::SystemTransport().IssueWrite(write.kind, write.handle, write.data,
                                                                     write.length, write.block);
  // The channel was told this write completes later, so it must.
  if (!outcome.issued) {
    Deliver(write.block, outcome.failure, 0, 0);
  } else if (outcome.finished && Skips(write.handle)) {
    Deliver(write.block, halyard::kOk, static_cast<DWORD>(write.block->overlapped.InternalHigh), 0);
  }
  return true;
}

bool FaultyTransport::Bind(ChannelKind kind, HANDLE handle, bool* skips_pool_on_success) {
  if (!halyard::SystemTransport().Bind(kind, handle, skips_pool_on_success)) return false;
  if (*skips_pool_on_success) {
    Lock lock(lock_);
    skipping_.push_back(handle);
  }
  return true;
}

bool FaultyTransport::Skips(HANDLE handle) {
  Lock lock(lock_);
  for (HANDLE h : skipping_) {
    if (h == handle) return true;
  }
  return false;
}

IssueOutcome FaultyTransport::IssueRead(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                        IoContext* block) {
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
    for (const Planned& p : plan_) {
      if (p.direction == direction && p.n == n) {
        planned = p;
        fault = &planned;
      }
    }
    if (fault != nullptr && fault->fault == Fault::Held) {
      held_.push_back(HeldWrite{kind, handle, data, length, block});
      SetEvent(held_event_);
      return IssueOutcome{true, halyard::kOk};
    }
  }
  if (fault != nullptr && fault->fault == Fault::AtSubmit) return IssueOutcome{false, fault->status};
  if (fault != nullptr && fault->fault == Fault::AtCompletion) {
    Deliver(block, fault->status, 0, 0);
    return IssueOutcome{true, halyard::kOk};
  }
  halyard::Transport& system = halyard::SystemTransport();
  const IssueOutcome outcome = direction == Direction::Read ? system.IssueRead(kind, handle, data, length, block)
                                                            : system.IssueWrite(kind, handle, data, length, block);
  // A scripted slow call: the issuing thread is held, the operation runs on.
  if (fault != nullptr && fault->fault == Fault::SlowReturn) Sleep(fault->delay_ms);
  return outcome;
}

void FaultyTransport::Close(ChannelKind kind, HANDLE handle) {
  halyard::SystemTransport().Close(kind, handle);
  std::vector<HeldWrite> held;
  {
    Lock lock(lock_);
    // The handle's value may come back for another channel.
    for (size_t i = 0; i < skipping_.size(); ++i) {
      if (skipping_[i] == handle) skipping_.erase(skipping_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    held.swap(held_);
    ResetEvent(held_event_);
  }
  for (const HeldWrite& write : held) Deliver(write.block, kStatusCancelled, 0, close_delay_ms_);
  SetEvent(closed_event_);
}

void FaultyTransport::Deliver(IoContext* block, Status status, DWORD bytes, DWORD delay_ms) {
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
