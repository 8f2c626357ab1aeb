#pragma once
// A connection to a loopback server, opened the way the Open sequence opens
// one, with helpers that wait (bounded) for what the pool threads do.
#include <windows.h>

#include <stdint.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/win/connection.h"
#include "client/win/transport.h"
#include "tests/support/framed_bytes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_handles.h"
#include "tests/support/socket_library.h"
#include "tests/support/wait_until.h"

namespace halyard_test {

using test_support::kWaitMs;
using test_support::LoopbackKind;
using test_support::LoopbackOptions;
using test_support::LoopbackServer;
using test_support::MakeMessage;
using test_support::MakeMessages;
using test_support::MakeSizeWord;
using test_support::SocketsForTest;
using test_support::WaitUntil;

// Scenarios over each transport that end with every connection torn down:
// no connection or channel object and no block of the client is left, and
// Windows Sockets is stopped.
class TornDownAfterEachTest : public ::testing::TestWithParam<LoopbackKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  SocketsForTest sockets_;
  int32_t blocks_before_ = 0;
};

// Names the instances of a test over the transports.
inline std::string TransportName(const ::testing::TestParamInfo<LoopbackKind>& param) {
  return test_support::LoopbackKindName(param.param);
}

// The client's channel over that transport.
inline halyard::ChannelKind ChannelKindOf(LoopbackKind kind) {
  return kind == LoopbackKind::Pipe ? halyard::ChannelKind::PipeChannel : halyard::ChannelKind::SocketChannel;
}

using test_support::ProcessHandleCount;

// Records what the dispatch callback was handed.
struct Dispatched {
  int calls = 0;
  std::vector<std::vector<uint8_t>> records;
};
void CALLBACK CollectRecord(const void* record, uint32_t size, void* context);

// Counts window messages of one number posted to a message-only window of the
// calling thread.
class NotifyWindow {
 public:
  explicit NotifyWindow(UINT message);
  ~NotifyWindow();
  HWND hwnd() const { return hwnd_; }
  // Takes every posted message of the number off the queue; the total so far.
  int Count();
  // Waits until the total reaches `expected` or the time is up; the total.
  int WaitForCount(int expected, DWORD timeout_ms);

 private:
  HWND hwnd_ = nullptr;
  UINT message_;
  int count_ = 0;
};

// Remembers, per record of received messages handed to it, how many messages
// it holds, how many received bytes were still unread behind it in the
// receive buffer, the thread it came on and how deep that thread's stack
// was. With `fail_first_record` it keeps nothing: the first record
// closes the connection as a record that cannot be kept does (OutOfMemory).
// With a gate, each record first sets `at_gate` and waits for `gate` before
// the connection takes it (and wakes the caller); `taken` then counts it.
class ObservedConnection : public halyard::Connection {
 public:
  ObservedConnection(halyard::ChannelKind kind, bool fail_first_record, const halyard::NotifyTargets& notify,
                     halyard::Transport& transport)
      : Connection(kind, notify, transport), fail_first_record_(fail_first_record) {}
  void OnMessages(halyard::MessageRecord* messages) override;
  std::vector<uint32_t> messages_per_record;
  std::vector<uint32_t> unread_after;
  std::vector<DWORD> threads;
  std::vector<uintptr_t> stack_marks;  // the address of a local of OnMessages
  HANDLE gate = nullptr;
  HANDLE at_gate = nullptr;
  volatile LONG* taken = nullptr;

 private:
  const bool fail_first_record_;
};

class TestConnection {
 public:
  // The channel issues through `transport`, which must outlive the connection.
  explicit TestConnection(LoopbackKind kind, LoopbackOptions options = LoopbackOptions(),
                          halyard::Transport& transport = halyard::SystemTransport());
  ~TestConnection();

  LoopbackServer& peer() { return peer_; }
  halyard::Connection* get() { return connection_; }
  halyard::Connection* operator->() { return connection_; }
  HANDLE event() const { return event_; }

  // Opens the client end, creates the connection (an ObservedConnection) and
  // runs the common connect steps with the notify event and, where given, the
  // notify window and message.
  bool Open(uint32_t max_receive_size = 1024, bool disable_nagle = true, HWND window = nullptr, UINT message = 0);
  HANDLE client_handle() const { return client_handle_; }
  // Opens the client end only; FinishOpen then connects the channel.
  bool OpenClientEnd();
  bool FinishOpen(uint32_t max_receive_size = 1024, bool disable_nagle = true, HWND window = nullptr, UINT message = 0);
  ObservedConnection* observed() { return static_cast<ObservedConnection*>(connection_); }
  // Before FinishOpen: the connection fails its first record (ObservedConnection).
  void FailFirstRecord() { fail_first_record_ = true; }
  // Before FinishOpen: every record waits at the gate (ObservedConnection),
  // the first one included.
  void GateRecords(HANDLE gate, HANDLE at_gate) {
    gate_ = gate;
    at_gate_ = at_gate;
  }

  // Waits until `count` messages are queued.
  bool WaitQueued(uint32_t count);
  // Waits until the channel has been closed with a cause.
  bool WaitClosed();
  // Waits until no write is in flight.
  bool WaitNotSending();
  // Waits until the client end has `bytes` unread bytes waiting (sent before
  // the first read, so that one read takes them all).
  bool WaitClientHasBytes(uint32_t bytes);

  halyard::DispatchResult Dispatch(Dispatched* into);
  // Tears the connection down; `send_wait_ms` bounds its wait for the send
  // side (0: a close that finds a write outstanding closes at once, as one
  // does once the bound has passed).
  void Close(DWORD send_wait_ms = halyard::kCloseSendWaitMs);

 private:
  LoopbackServer peer_;
  halyard::Transport& transport_;
  halyard::Connection* connection_ = nullptr;
  HANDLE client_handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_;
  bool fail_first_record_ = false;
  HANDLE gate_ = nullptr;
  HANDLE at_gate_ = nullptr;
};

// Both events of a record gate (ObservedConnection), auto-reset: `at_gate`
// is set when a record waits, and setting `gate` lets one in.
struct RecordGate {
  HANDLE gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE at_gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  RecordGate() = default;
  RecordGate(const RecordGate&) = delete;
  RecordGate& operator=(const RecordGate&) = delete;
  ~RecordGate() {
    CloseHandle(gate);
    CloseHandle(at_gate);
  }
  // Lets every record in from now on, so that none is left waiting.
  void OpenForGood(TestConnection& c) {
    c.observed()->gate = nullptr;
    SetEvent(gate);
  }
};

// Leaves `count` messages of `size` bytes, tagged 0, 1, 2 ..., waiting at the
// client end before the first read, then connects, with the notify window
// where given; with a gate, every record waits at it, the first one included.
::testing::AssertionResult OpenWithMessagesWaiting(TestConnection& c, uint32_t count, uint32_t size,
                                                   RecordGate* gate = nullptr, NotifyWindow* window = nullptr,
                                                   UINT message = 0);

// Queues a copy of `bytes` on the channel as one record; false when the
// channel did not keep it (QueueSend failed).
bool QueueBytes(halyard::Channel* channel, const std::vector<uint8_t>& bytes);

}  // namespace halyard_test
