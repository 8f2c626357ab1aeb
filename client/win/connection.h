#pragma once
// One open client connection: the channel whose received messages are kept,
// those of each read in one record, in a receive queue until the caller
// dispatches them, whose caller is woken by window message and event, and
// whose outgoing buffer is where every message to the simulator is built
// before a flush hands it to the channel.
//
// The receive queue's lock is never held together with another lock, and no
// lock of the client is held while a notification or the caller's callback
// runs.
#include <windows.h>

#include <stdint.h>

#include <atomic>

#include "client/core/result_codes.h"

#include "client/core/record_queue.h"
#include "client/core/wire.h"
#include "client/win/channel.h"
#include "halyard/halyard.h"

namespace halyard {

enum class ReserveResult {
  Reserved,
  NotUsable,      // less room left than asked for, or less than a header
  ChannelClosed,  // the channel has been closed with a cause
};

enum class FlushResult {
  Handed,         // everything went to the channel as one record
  NothingToSend,  // the outgoing buffer was empty
  NoMemory,       // no record; the buffer is kept for the next flush
  NotSent,        // the channel took nothing: not open, or closed by this very
                  // flush; the buffer is emptied all the same
};

enum class DispatchResult {
  Drained,       // the queue was found empty
  ChannelClosed  // drained, and the channel has been closed with a cause
};

// Where the caller of Halyard_Open is woken: a posted window message (window
// and message number, both needed) and an event. Null or 0 means none.
struct NotifyTargets {
  HWND window = nullptr;
  uint32_t message = 0;
  HANDLE event = nullptr;
};

// The largest message the client sends, held inside the connection so that
// building one allocates nothing: 41,088 bytes, the protocol's default
// message size, which a Text of 41,056 text bytes fills exactly. The same
// figure as the default MaxReceiveSize, but not that setting: the
// configuration bounds only what is received, and the largest message sent
// stays the same whatever it says.
constexpr uint32_t kOutgoingCapacity = 41088;

// Backpressure of the receive queue, in heap bytes of queued records (see
// MessageRecord::Footprint, so a flood of tiny records counts what it costs).
// At the high mark the channel stops reading and the peer blocks on a full
// pipe or TCP window; a dispatch that brings the queue down to the low mark
// reads again. 4 MiB is thousands of the largest default-size messages, far
// more than a simulator sends between two polls of a caller that dispatches,
// so such a caller never sees a pause; and it bounds a caller that does not
// dispatch at all (the front end's 5 s wait) to a few MiB, whatever the peer
// sends, far inside a 32-bit process's 2 GB. The gap between the marks makes
// each resumed stretch of reading long rather than one read per dispatch.
constexpr uint32_t kReceiveHighWater = 4u << 20;
constexpr uint32_t kReceiveLowWater = 2u << 20;

// How long a close waits, after its pause, for records still queued or in
// flight to reach the transport before it closes: every one of them was
// reported sent. A peer that has stopped reading holds the close this long
// and then loses them; one that reads takes them in milliseconds.
constexpr DWORD kCloseSendWaitMs = 5000;

class Connection : public Channel {
 public:
  // Null when out of memory. The caller holds the one reference. The notify
  // targets are fixed from here on: they are in place before the first read
  // can complete, and the pool threads read them without a lock.
  static Connection* Create(ChannelKind kind, const NotifyTargets& notify = NotifyTargets(),
                            Transport& transport = SystemTransport());

  explicit Connection(ChannelKind kind, const NotifyTargets& notify = NotifyTargets(),
                      Transport& transport = SystemTransport());
  ~Connection() override;
  // The channel's start, TCP_NODELAY where asked for, and the channel opens.
  void Start() override;
  // The channel's close; a close with a cause that ended an open channel wakes
  // the caller once. The client's own close (ByClient) wakes nobody. Nothing
  // is queued any more once it has begun.
  void Close(CloseCause cause, Status status) override;
  // Queues the record and wakes the caller for its messages at once.
  void OnMessages(MessageRecord* messages) override;
  // At or above the high mark.
  bool ReceiveBacklogFull() override;

  // The common steps of connecting, for a pipe handle or socket that is
  // connected already: binds it to OnIoComplete through the channel's
  // transport, attaches, starts and issues the first read. Connected once
  // that read was issued, whatever it then brings. On failure (the read
  // refused at submit included) the handle has been closed and the thread's
  // last error is that of the step that failed. Either way the connection
  // has had a handle, and its teardown pauses.
  bool FinishConnect(HANDLE handle, uint32_t max_receive_size, bool disable_nagle);

  // The connection reaches its caller (Halyard_Open hands it out): from now
  // on the caller is woken, and at once for whatever was queued, or closed
  // with a cause, before. Until then nobody is woken: a connection that
  // never reaches the caller must leave nothing set or posted. Once.
  void HandOut();

  // Posts the notify message (both parameters 0) `messages` times (once per
  // message received, once for a close), and sets the notify event once,
  // where set; results ignored. The event is a level, so once is enough: a
  // caller it wakes finds all of those messages queued.
  void Notify(uint32_t messages = 1);

  // Outgoing side; all on the caller's thread, one thread at a time.
  // Reserves `size` bytes of zeroed room in the outgoing buffer with the next
  // send id in place (bytes 12 to 15). A size below one message header is not
  // usable.
  ReserveResult ReserveMessage(uint32_t size, uint8_t** room);
  // The next send id: 1 after construction, 1 again after 0xFFFFFFFF.
  uint32_t NextSendId();
  // Gives back the room of the message reserved last; its send id stays used.
  // A room that is not in the outgoing buffer is ignored.
  void AbandonMessage(uint8_t* room, uint32_t size);
  // Hands everything in the outgoing buffer to the channel as one record.
  // NotSent puts the channel's status in `*not_sent` where given: the close
  // status, also of a close that this flush's refused write caused.
  FlushResult Flush(Status* not_sent = nullptr);

  // Hands the messages queued when it is called to the callback (never null),
  // one call each, oldest first; messages of less than one RecvHeader are
  // dropped. Messages that arrive meanwhile wait for the next call, so a fast
  // peer cannot keep a dispatch going. Reading resumes once the backlog is at
  // the low mark. ChannelClosed only when the channel was closed before the
  // call: then nothing can be left behind. On the caller's thread, with no
  // lock held during the callback.
  DispatchResult Dispatch(DispatchCallback callback, void* context);

  // Ends the connection for its owner: nobody is woken from its start on;
  // after a 100 ms pause (only for a connection that was given a handle: one
  // whose attempt opened nothing has nothing to let settle), waits until
  // nothing is queued or in flight on the send side or the channel has
  // closed, at most `send_wait_ms`; then closes the channel (cause ByClient),
  // clears the send side, waits up to 5 s until every outstanding operation
  // has come back and gives back the owner's reference: normally the last,
  // so the object goes here; after that the object must not be touched. When
  // no channel object of the process is left, stops Windows Sockets if the
  // client started it (an object that outlived the wait keeps them started).
  // Called once per connection, by its owner.
  void Teardown(DWORD send_wait_ms = kCloseSendWaitMs);

  // Inspection.
  const uint8_t* outgoing_start() const { return outgoing_; }
  uint32_t outgoing_used() const { return static_cast<uint32_t>(write_position_ - outgoing_); }
  uint32_t send_id_counter() const { return send_id_counter_; }
  void set_send_id_counter(uint32_t value) { send_id_counter_ = value; }
  // Messages queued, not yet taken by a dispatch.
  uint32_t queued_received() { return receive_queue_.MessageCount(); }
  // Footprint of the records queued or being dispatched.
  uint32_t queued_bytes() const { return queued_bytes_.load(); }

 private:
  // Whether the caller is woken: kHandedOut once HandOut ran, kLetGo from
  // the teardown on; below those bits, before the hand-out, the messages
  // queued meanwhile and kCloseWaiting for a close with a cause, for the
  // hand-out to announce. One word, so that a push and the hand-out agree on
  // who wakes the caller for it.
  static constexpr uint32_t kHandedOut = 1u << 31;
  static constexpr uint32_t kLetGo = 1u << 30;
  static constexpr uint32_t kCloseWaiting = 1u << 29;
  static constexpr uint32_t kWaitingMessages = kCloseWaiting - 1;
  // Wakes the caller for `messages` messages and `close` a close, or keeps
  // them for the hand-out; nothing once let go.
  void Announce(uint32_t messages, bool close);

  RecordQueue receive_queue_;
  std::atomic<uint32_t> queued_bytes_{0};
  std::atomic<uint32_t> announce_{0};
  const NotifyTargets notify_;
  // Set once FinishConnect has been given a pipe handle or connected socket.
  bool had_handle_ = false;
  uint8_t outgoing_[kOutgoingCapacity];
  uint8_t* write_position_;
  uint32_t send_id_counter_ = 0;
};

}  // namespace halyard
