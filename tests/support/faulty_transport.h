#pragma once
// A transport for tests that behaves as a failing system would, for chosen
// operations only: every other bind, read, write and close goes to the
// system's own transport. Reads and writes are counted from 1 per direction;
// the n-th one can
//   - fail at submit: the issue reports the failure at once, nothing is issued;
//   - fail at completion: nothing is issued, and the completion routine gets
//     the failure on a thread of the transport's own, as the pool delivers it;
//   - be held (writes): nothing is issued until the test releases it; closing
//     the transport completes it as cancelled, as the system completes an
//     operation on a closed handle, after an optional delay;
//   - return slowly: it is issued on the system, but the call returns to the
//     issuing thread only after a delay, as a slow system call would.
// Every operation it takes over completes exactly once, and the transport
// counts those completions; its destructor waits for the threads delivering
// them, so it must outlive every channel that uses it. Handles it binds
// complete through a routine of its own that notes each completion before
// the channel's: it tells how many writes were ever outstanding at once,
// and what was issued after Close.
#include <windows.h>

#include <stdint.h>

#include <functional>
#include <utility>
#include <vector>

#include "client/core/result_codes.h"
#include "client/core/sync.h"
#include "client/win/transport.h"

namespace test_support {

class FaultyTransport final : public halyard::Transport {
 public:
  enum class Fault { AtSubmit, AtCompletion, Held, SlowReturn };
  enum class Direction { Read, Write };

  FaultyTransport();
  ~FaultyTransport() override;
  FaultyTransport(const FaultyTransport&) = delete;
  FaultyTransport& operator=(const FaultyTransport&) = delete;

  // The n-th read or write of `direction` meets `fault`; `status` is the NT
  // status it fails with (AtSubmit, AtCompletion), `delay_ms` the time the
  // call takes (SlowReturn).
  void Plan(Direction direction, int n, Fault fault, halyard::Status status = halyard::kOk, DWORD delay_ms = 0);
  // Completions of held operations at Close come this much later.
  void set_close_delay_ms(DWORD ms) { close_delay_ms_ = ms; }
  // Held writes complete at Close with success and all their bytes, as a
  // write that finished just as the transport went, instead of cancelled.
  void set_held_succeed_at_close(bool succeed) { held_succeed_at_close_ = succeed; }
  // Called with the state lock of the issuing channel held, before each read
  // is issued; set before any channel uses the transport.
  void set_on_read_issue(std::function<void()> observer) { on_read_issue_ = std::move(observer); }

  // Issue calls so far, failed ones included.
  int issued(Direction direction);
  // The length each read so far asked for, in order.
  std::vector<uint32_t> read_lengths();
  // Completions this transport delivered itself (at completion, held).
  int delivered();
  // Waits until a write is held; false when none is within the time.
  bool WaitHeld(DWORD timeout_ms);
  // Issues the held write on the system transport now; it then completes as
  // the system says. False when none is held.
  bool ReleaseHeld();
  // Set once Close has been called.
  HANDLE closed_event() const { return closed_event_; }
  // The most writes that were outstanding at once, from issue to completion.
  int most_writes_outstanding();
  // Writes issued after Close.
  int writes_after_close();
  // Closes so far, and those that named an outstanding read to cancel.
  int closes();
  int closes_cancelling_the_read();

  bool Bind(halyard::ChannelKind kind, HANDLE handle) override;
  halyard::IssueOutcome IssueRead(halyard::ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                  halyard::IoContext* block) override;
  halyard::IssueOutcome IssueWrite(halyard::ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                   halyard::IoContext* block) override;
  void Close(halyard::ChannelKind kind, HANDLE handle, halyard::IoContext* read) override;

 private:
  friend VOID CALLBACK FaultyTransportCompleted(DWORD status, DWORD bytes, LPOVERLAPPED overlapped);
  struct Planned {
    Direction direction;
    int n;
    Fault fault;
    halyard::Status status;
    DWORD delay_ms;
  };
  struct HeldWrite {
    halyard::ChannelKind kind;
    HANDLE handle;
    uint8_t* data;
    uint32_t length;
    halyard::IoContext* block;
  };

  halyard::IssueOutcome Issue(Direction direction, halyard::ChannelKind kind, HANDLE handle, uint8_t* data,
                              uint32_t length, halyard::IoContext* block);
  // A write's completion is about to reach the channel.
  void WriteCompleted();
  // Delivers the completion on a thread of its own, `delay_ms` from now.
  void Deliver(halyard::IoContext* block, halyard::Status status, DWORD bytes, DWORD delay_ms);

  halyard::CriticalSection lock_;
  std::vector<Planned> plan_;
  std::vector<HeldWrite> held_;
  std::vector<HANDLE> threads_;
  int writes_outstanding_ = 0;
  int most_writes_outstanding_ = 0;
  int writes_after_close_ = 0;
  int closes_ = 0;
  int closes_cancelling_the_read_ = 0;
  int reads_ = 0;
  std::vector<uint32_t> read_lengths_;
  int writes_ = 0;
  halyard::Counter32 delivered_{0};
  DWORD close_delay_ms_ = 0;
  bool held_succeed_at_close_ = false;
  std::function<void()> on_read_issue_;
  HANDLE closed_event_;
  HANDLE held_event_;
};

}  // namespace test_support
