#pragma once
// The client's end of one transport to the simulator: a connected TCP socket or
// named-pipe handle whose reads and writes are all overlapped and complete on
// the system thread pool through OnIoComplete. Writes queued records one write
// at a time, in order; cuts the received byte stream into whole messages and
// hands those of each read to OnMessages as one record; closes itself with a
// cause and a status when the transport fails. Only ever the base of a
// Connection.
//
// Locks: the state lock, then the send queue's own lock, never the reverse.
// References: the owner holds one, every outstanding read or write one more;
// the last Release frees the object, on whichever thread gives it back, and
// only then counts it gone (client_state.h).
#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <new>

#include "client/core/framing.h"
#include "client/core/message_record.h"
#include "client/core/record_queue.h"
#include "client/core/result_codes.h"
#include "client/core/sync.h"
#include "client/win/io_context.h"
#include "client/win/transport.h"

namespace halyard {

// Why a channel was closed. Only 0 against not 0 matters to callers.
enum class CloseCause : int32_t {
  ByClient = 0,          // the client's own teardown; no status recorded
  MessageTooLong = 1,    // size word above the maximum message size
  MessageTooShort = 2,   // size word below 4
  OutOfMemory = 3,       // no memory for a received message
  NothingMoved = 4,      // a read or write completed with 0 bytes: peer closed
  ConnectionBroken = 5,  // remote disconnect, broken pipe, connection reset
  Cancelled = 8,         // the operation was cancelled
  TransportFailed = 9,   // any other failing status
};

// The cause of a close for a failing completion status.
CloseCause CauseForStatus(Status status);

// The most one read asks for. Each read is a round trip through the system
// (under Wine through its server), so reads of 2 KiB cap a flooding peer's
// bytes at a tenth of what 64 KiB reads take in.
constexpr uint32_t kChannelReadSize = 64u << 10;
// The receive buffer a channel starts with: a read's worth and a growth step
// for the part of a message that the read before left, so that every read asks
// for the whole 64 KiB. A peer writing the pipe in 64 KiB buffers then finds it
// empty after each read; reads short by that part left some of every write
// behind, and under Wine each next write had to wait for them (throughput fell
// to 0.56 of a plain 64 KiB read loop, against 0.79). 66 KiB per connection is
// little beside the receive queue's high mark. Longer messages still grow the
// buffer step by step.
constexpr uint32_t kChannelReceiveCapacity = kChannelReadSize + kReceiveGrowStep;
// A read's whole messages then fit the block size records share.
static_assert(kChannelReceiveCapacity == kSpareBlockLength, "one read's messages fill at most one spare-sized block");

class Channel {
 public:
  // Issues, binds and closes through `transport`, which outlives the channel.
  Channel(ChannelKind kind, Transport& transport);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  virtual ~Channel();

  // Channel objects (Connections) live on the client's allocation point
  // (client/core/allocation.h), like every other block of the client. The
  // nothrow form returns null when out of memory; the plain form throws.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  // Readies a freshly attached channel: empties the send queue, drops any
  // buffer in flight and buffered bytes, and gives a pipe's blocks their
  // events. Does not open the channel; Connection::Start does.
  virtual void Start();
  // Closes the transport and, for a cause other than ByClient, records the
  // status (only the first close of an open channel records it). The cause is
  // set whatever the old state was.
  virtual void Close(CloseCause cause, Status status);
  // The whole messages that a read completed, in one record; the callee takes
  // over the record's reference.
  virtual void OnMessages(MessageRecord* messages);
  // The read path is done with a completed read; its messages, if any, went to
  // OnMessages. `more_follow`: the next read has already finished in its
  // issuing call with bytes, and its completion runs next on this thread.
  // One read at a time, like OnMessages.
  virtual void OnReadDone(bool more_follow);
  // True while received messages wait in such numbers that no further read
  // may be issued. Asked on the read path, with no lock held.
  virtual bool ReceiveBacklogFull();

  // Stores the connected handle (bound by the transport already, which said
  // whether it skips the pool on success), the largest size word accepted and
  // whether to switch Nagle's algorithm off; allocates the receive buffer and
  // readies both blocks. False, with nothing stored, when out of memory.
  bool Attach(HANDLE handle, uint32_t max_message_size, bool disable_nagle, bool skips_pool_on_success);
  // Issues the one overlapped read into the free tail of the receive buffer,
  // when open, from outside the completion routine. A read that cannot be
  // issued completes all the same, with its failure, through the completion
  // routine, before this returns: that closes the channel, since with no read
  // outstanding nothing would ever report that the transport is gone. One
  // that finishes in the issuing call completes on a pool thread. The caller
  // holds a reference of its own.
  void ArmRead();
  // Issues the read that a full backlog held back, if one was and the channel
  // is open; on any thread, no lock held. The caller has just brought the
  // backlog down (and so looks at the pause only after that).
  void ResumeReading();
  // Queues the record (the queue takes its own reference) and starts a write
  // if none is in flight. False, with nothing queued, when not open. A write
  // that cannot be issued closes the channel through its completion before
  // this returns.
  bool QueueSend(MessageRecord* record);
  // True once closed with a cause other than ByClient.
  bool IsClosed() const { return close_cause_ != 0; }
  Status close_status() const { return close_status_; }
  CloseCause close_cause() const { return static_cast<CloseCause>(close_cause_); }

  void AddRef();
  void Release();
  // The owner's step just before it gives back its reference: from then on
  // teardowns wait until this object is wholly gone (client_state.h). Once.
  void LetGo();
  // The client's teardown after its own close: empties the send queue and
  // clears the sending flag. The record in flight goes with the channel's
  // resources, once no write can be outstanding.
  void ClearSendSide();

  // Inspection.
  ChannelKind kind() const { return kind_; }
  Transport& transport() const { return transport_; }
  HANDLE handle() const { return handle_; }
  bool IsOpen() const { return state_ == kOpen; }
  bool sending();
  // A hint, read without the lock: reading stopped for a full backlog.
  bool read_paused() const { return read_paused_.load(); }
  uint32_t queued_sends() { return send_queue_.Count(); }
  int32_t reference_count() const { return refs_; }
  bool disable_nagle() const { return disable_nagle_; }
  const ReceiveFraming& framing() const { return framing_; }

 protected:
  // Marks an attached and started channel open (Connection::Start).
  void MarkOpen();
  // The steps of Close; true when this call closed an open channel.
  bool CloseChannel(CloseCause cause, Status status);
  // Issues the write of the next queued record, if any; clears the sending
  // flag when the queue is empty. Called with the state lock held. Null, or
  // the write block when the write ended in its issuing call (EndedAtSubmit):
  // the caller then has its completion run once the lock is released.
  IoContext* SendNext(bool from_completed_write);

 private:
  friend VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped);
  friend DWORD WINAPI CompleteOnPool(void* block);

  static constexpr LONG kClosed = 0;
  static constexpr LONG kOpen = 1;

  // The completion routine: completes the finished read or write, and then
  // each operation issued meanwhile that ended in its issuing call, one after
  // the other; gives back each one's reference. Every issued operation ends
  // here exactly once. No lock of the channel may be held.
  void Complete(IoContext* block, DWORD reported_status, DWORD reported_bytes);
  // One completion's work: the next operation it issued if that one ended in
  // its issuing call, else null. Does not give back the reference.
  IoContext* CompleteOne(IoContext* block, DWORD reported_status, DWORD reported_bytes);
  // The block of an operation that ended in its issuing call, failed (the
  // block then filled as the system leaves a failed operation) or finished on
  // a handle that skips the pool on success; null when a completion follows.
  IoContext* EndedAtSubmit(IoContext* block, const IssueOutcome& outcome);
  // Outside the completion routine: has the completion of an operation that
  // ended at submit run (null: nothing to do).
  void CompleteEnded(IoContext* block);
  // Complete with the status and byte count that the block holds.
  void CompleteFilled(IoContext* block);
  // True when a completion goes no further: the channel is not open, or the
  // operation failed or moved no bytes (the peer closed), which closes it.
  bool GoesNoFurther(Status status, DWORD bytes);
  // Takes the read's messages out; the next read as IssueRead gives it.
  IoContext* ReadCompleted(DWORD bytes);
  // After a read's messages are taken out: the next read, or a pause while
  // the backlog is full. As IssueRead.
  IoContext* ContinueReading();
  // Issues the read when open; the read block when it ended at submit
  // (EndedAtSubmit), else null.
  IoContext* IssueRead();
  // Issues the read with the state lock held.
  IssueOutcome IssueReadLocked();
  void FreeRecordInFlight();
  // Empties the send queue and frees the receive buffer and anything still
  // held for I/O. Runs at the last Release.
  void FreeResources();

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  volatile LONG state_ = kClosed;
  volatile LONG close_status_ = kOk;
  const ChannelKind kind_;
  Transport& transport_;
  RecordQueue send_queue_;
  bool sending_ = false;
  CriticalSection state_lock_;
  ReceiveFraming framing_;  // receive buffer, positions, maximum size
  bool disable_nagle_ = false;
  bool skips_pool_on_success_ = false;  // set at attach, as the transport bound the handle
  IoContext read_block_;
  IoContext write_block_;
  // At most one read is outstanding (under the state lock), and none while
  // paused: a paused channel holds no read and no reference for one. The
  // pause is set by the read path and taken down by whoever then issues the
  // read, the read path itself or a dispatch (ContinueReading).
  bool read_outstanding_ = false;
  std::atomic<bool> read_paused_{false};
  MessageRecord* record_in_flight_ = nullptr;  // the write's bytes; its queue reference
  Counter32 refs_ = 1;
  bool let_go_ = false;  // set by the owner before its Release; read by the last one
  volatile LONG close_cause_ = 0;
};

}  // namespace halyard
