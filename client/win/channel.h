#pragma once
// The client's end of one transport to the simulator: a connected TCP socket or
// named-pipe handle whose reads and writes are all overlapped and complete on
// the system thread pool through OnIoComplete. Writes queued records one write
// at a time, in order; cuts the received byte stream into whole messages and
// hands those of each read to OnMessages as one record; closes itself with a
// cause and a status when the transport fails. Only ever the base of a
// Connection.
//
// Every issued read or write completes exactly once, through OnIoComplete:
// on a pool thread, or, when the system refused it at submit, called by its
// issuer once the state lock is released.
//
// Locks: the state lock, then the send queue's own lock, never the reverse.
// References: the owner holds one, every outstanding read or write one more;
// the last Release frees the object, on whichever thread gives it back.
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
// for the whole 64 KiB and a peer writing 64 KiB buffers finds the pipe
// emptied by each read. Longer messages grow the buffer step by step.
constexpr uint32_t kChannelReceiveCapacity = kChannelReadSize + kReceiveGrowStep;

// The send side's bound, in heap bytes of records queued to send or in
// flight (MessageRecord::Footprint): a caller that writes faster than the
// peer reads waits in its flush at the high mark (WaitForSendRoom) until the
// writes have brought the backlog under the low mark, so memory stays flat
// however long it goes on. A one-command run queues a few hundred bytes and
// never waits; 256 KiB is thousands of commands in flight.
constexpr uint32_t kSendHighWater = 256u << 10;
constexpr uint32_t kSendLowWater = 128u << 10;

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
  // over the record's reference. On the read path, one read at a time.
  virtual void OnMessages(MessageRecord* messages);
  // True while received messages wait in such numbers that no further read
  // may be issued. Asked under the state lock.
  virtual bool ReceiveBacklogFull();

  // Stores the connected handle (bound by the transport already), the
  // largest size word accepted and whether to switch Nagle's algorithm off;
  // allocates the receive buffer and readies both blocks. False, with
  // nothing stored, when out of memory.
  bool Attach(HANDLE handle, uint32_t max_message_size, bool disable_nagle);
  // Issues the first read, outside the completion routine. True when the
  // system took it. False when the channel is not open or the system refused
  // the read: its completion has then run here, with that failure, and
  // closed the channel (with no read outstanding nothing would ever report
  // that the transport is gone). The caller holds a reference of its own.
  bool ArmRead();
  // Issues the read that a full backlog held back, if one was and the
  // channel is open. For a dispatch that has just brought the backlog down
  // to its low mark; on the caller's thread, no lock held.
  void ResumeReading();
  // Queues the record (the queue takes its own reference) and starts a write
  // if none is in flight. kOk once queued. Otherwise nothing stays queued and
  // the result is the close status (E_FAIL for a channel that is not open
  // without a recorded close), also when this very call closed the channel
  // because the system refused its write.
  Status QueueSend(MessageRecord* record);
  // True once closed with a cause other than ByClient.
  bool IsClosed() const { return close_cause_ != 0; }
  Status close_status() const { return close_status_; }
  CloseCause close_cause() const { return static_cast<CloseCause>(close_cause_); }

  void AddRef();
  void Release();
  // The client's teardown after its own close: empties the send queue and
  // clears the sending flag. The record in flight goes with the channel's
  // resources, once no write can be outstanding.
  void ClearSendSide();
  // For the owner's teardown, holding its own reference: waits until every
  // outstanding operation has given back its reference, at most
  // `timeout_ms`; true when only the owner's is left. A wait on a condition,
  // woken by the Release that leaves one reference.
  bool WaitOperationsBack(DWORD timeout_ms);
  // For the owner before it queues: waits while the send backlog is at the
  // high mark and the channel open, at most `timeout_ms` (then the record is
  // queued all the same: a peer that stopped reading altogether must not
  // hold the caller for good). A wait on a condition, woken by the write
  // that brings the backlog under the low mark, and by the close.
  void WaitForSendRoom(DWORD timeout_ms);
  // For the owner's teardown, before its close: waits until nothing is
  // queued to send or in flight, or the channel has closed, at most
  // `timeout_ms`; true when the send side emptied. A wait on the same
  // condition, woken by the write that empties the send side and by a close.
  bool WaitSendSideEmpty(DWORD timeout_ms);
  // Heap bytes of the records queued to send or in flight.
  uint32_t send_backlog() const { return send_backlog_.load(); }

  // Inspection.
  ChannelKind kind() const { return kind_; }
  Transport& transport() const { return transport_; }
  HANDLE handle() const { return handle_; }
  bool IsOpen() const { return state_ == kOpen; }
  bool sending();
  bool read_paused();
  uint32_t queued_sends() { return send_queue_.Count(); }
  int32_t reference_count() const { return refs_; }
  bool disable_nagle() const { return disable_nagle_; }
  const ReceiveFraming& framing() const { return framing_; }

 protected:
  // Marks an attached and started channel open (Connection::Start).
  void MarkOpen();
  // The steps of Close; true when this call closed an open channel.
  bool CloseChannel(CloseCause cause, Status status);

 private:
  friend VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped);

  static constexpr LONG kClosed = 0;
  static constexpr LONG kOpen = 1;

  // The completion routine's work for one read or write; gives back the
  // operation's reference. No lock of the channel may be held.
  void Complete(IoContext* block, DWORD reported_status, DWORD reported_bytes);
  void ReadCompleted(Status status, DWORD bytes);
  void WriteCompleted(Status status, DWORD bytes);
  // True when a completion goes no further: the channel is not open, or the
  // operation failed or moved no bytes (the peer closed), which closes it.
  bool GoesNoFurther(Status status, DWORD bytes);
  // After a read's messages are taken out: the next read, or a pause while
  // the backlog is full. Decided under the state lock, where a dispatch
  // that brings the backlog down looks at the pause.
  void ContinueReading();
  // With the state lock held: issues the read, or the write of the next
  // queued record (clearing the sending flag when there is none). Null, or
  // the block of an operation the system refused, filled as the system
  // leaves a failed operation: its issuer completes it once the lock is
  // released (CompleteRefused).
  IoContext* IssueReadLocked();
  IoContext* SendNextLocked();
  IoContext* Refused(IoContext* block, const IssueOutcome& outcome);
  // The completion of an operation the system refused at submit; null:
  // nothing to do.
  void CompleteRefused(IoContext* block);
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
  CriticalSection state_lock_;
  ReceiveFraming framing_;  // receive buffer, positions, maximum size
  bool disable_nagle_ = false;
  IoContext read_block_;
  IoContext write_block_;
  // Under the state lock. At most one read is outstanding, and none while
  // paused: the read path pauses instead of issuing the next read, and a
  // dispatch that finds the pause takes it down and issues that read.
  bool read_outstanding_ = false;
  bool read_paused_ = false;
  bool sending_ = false;                       // a write is in flight; it continues the queue
  MessageRecord* record_in_flight_ = nullptr;  // the write's bytes; its queue reference
  Counter32 refs_ = 1;
  volatile LONG close_cause_ = 0;
  std::atomic<uint32_t> send_backlog_{0};  // changed under the state lock
};

}  // namespace halyard
