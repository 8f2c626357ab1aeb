/*
 * Drives a real client connection against a loopback server from inside one test process and
 * records what the connection reports. Opening runs in two steps, so that a test can put bytes in
 * front of the first read: the client end is connected first, then the channel is built on it and
 * starts reading. Results come back through the observed record handler, the notify event and
 * window, and the dispatch callback. The waits poll a condition against a deadline. Close must run
 * before the event handle goes, which the destructor sees to.
 */
#include "test_connection.h"

#include <string.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"

namespace halyard_test {

using halyard::Connection;

// `context` must point to a Dispatched. The bytes are copied, so a test can compare them after the
// dispatch has returned.
void CALLBACK CollectRecord(const void* record, uint32_t size, void* context) {
  Dispatched* into = static_cast<Dispatched*>(context);
  ++into->calls;
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  into->records.emplace_back(bytes, bytes + size);
}

NotifyWindow::NotifyWindow(UINT message) : message_(message) {
  // Under Wine the first window of a prefix waits for its desktop process,
  // which a loaded machine can start too late for the call: tried again for
  // a while. Without a window the connection would post nothing, and a test
  // would read that as no wake at all, so a window never made fails here.
  for (int attempt = 0; attempt < 50 && hwnd_ == nullptr; ++attempt) {
    // The window belongs to the creating thread, so Count and WaitForCount must run on that same
    // thread to see its messages.
    hwnd_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (hwnd_ == nullptr) Sleep(100);
  }
  if (hwnd_ == nullptr) ADD_FAILURE() << "no notify window: error " << GetLastError();
}

NotifyWindow::~NotifyWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

// PM_REMOVE takes each message out as it is counted, so the total is cumulative and no message
// counts twice.
int NotifyWindow::Count() {
  MSG msg;
  while (PeekMessageA(&msg, hwnd_, message_, message_, PM_REMOVE)) ++count_;
  return count_;
}

int NotifyWindow::WaitForCount(int expected, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  while (Count() < expected && GetTickCount() - start < timeout_ms) {
    // This wait may ignore messages already seen in the queue, so it is cut into slices of 50 ms,
    // after each of which Count looks again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
  }
  return count_;
}

void TornDownAfterEachTest::SetUp() { blocks_before_ = halyard::LiveBlockCount(); }

// Runs after the test body's locals are destroyed, so a TestConnection declared there has already
// closed itself.
void TornDownAfterEachTest::TearDown() {
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_FALSE(halyard::SocketLibraryStarted());
  // Every block the client took for the scenario went back.
  EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_);
}

void ObservedConnection::OnMessages(halyard::MessageRecord* messages) {
  const halyard::ReceiveFraming& framing = this->framing();
  // Volatile keeps the local in memory, so its address marks the stack depth; marks from one
  // thread can be compared to see whether calls nest.
  volatile char mark = 0;
  stack_marks.push_back(reinterpret_cast<uintptr_t>(&mark));
  threads.push_back(GetCurrentThreadId());
  messages_per_record.push_back(messages->messages());
  unread_after.push_back(framing.unread());
  // The push above makes the size 1 for the first record only. The record is released here because
  // it is not passed on to the base class.
  if (fail_first_record_ && unread_after.size() == 1) {
    messages->Release();
    Close(halyard::CloseCause::OutOfMemory, halyard::kOutOfMemory);
    return;
  }
  if (gate != nullptr) {
    // Announce first, then block: the other way round, a test waiting for `at_gate` before it sets
    // `gate` would wait for ever.
    SetEvent(at_gate);
    WaitForSingleObject(gate, INFINITE);
  }
  Connection::OnMessages(messages);
  if (taken != nullptr) InterlockedIncrement(taken);
}

TestConnection::TestConnection(LoopbackKind kind, LoopbackOptions options, halyard::Transport& transport)
    : peer_(kind, options), transport_(transport) {
  // Auto-reset and initially unset: each successful wait consumes the signal.
  event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

TestConnection::~TestConnection() {
  Close();
  CloseHandle(event_);
}

bool TestConnection::OpenClientEnd() {
  if (!peer_.Listen()) return false;
  if (ChannelKindOf(peer_.kind()) == halyard::ChannelKind::SocketChannel && !halyard::StartSocketLibrary()) {
    return false;
  }
  client_handle_ = peer_.ConnectClient();
  return client_handle_ != INVALID_HANDLE_VALUE;
}

bool TestConnection::FinishOpen(uint32_t max_receive_size, bool disable_nagle, HWND window, UINT message) {
  halyard::NotifyTargets notify;
  notify.window = window;
  notify.message = message;
  notify.event = event_;
  ObservedConnection* observed =
      new ObservedConnection(ChannelKindOf(peer_.kind()), fail_first_record_, notify, transport_);
  // The gate has to be in place before FinishConnect, since the first record can arrive on another
  // thread before that call returns.
  observed->gate = gate_;
  observed->at_gate = at_gate_;
  // Stored before connecting, so that after a failed connect a test can still read the close cause
  // and Close still tears the object down.
  connection_ = observed;
  // Connected, it reaches its caller as Halyard_Open hands it out.
  if (!connection_->FinishConnect(client_handle_, max_receive_size, disable_nagle)) return false;
  connection_->HandOut();
  return true;
}

bool TestConnection::Open(uint32_t max_receive_size, bool disable_nagle, HWND window, UINT message) {
  return OpenClientEnd() && FinishOpen(max_receive_size, disable_nagle, window, message);
}

bool TestConnection::WaitQueued(uint32_t count) {
  const DWORD start = GetTickCount();
  // The count decides, not the event: several messages can fold into one signal. These waits also
  // use up signals a test might want to see itself.
  while (connection_->queued_received() < count) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kWaitMs) return false;
    WaitForSingleObject(event_, kWaitMs - elapsed);
  }
  return true;
}

// A close by the client itself does not make IsClosed true, so waiting for one here runs into the
// timeout.
bool TestConnection::WaitClosed() {
  const DWORD start = GetTickCount();
  while (!connection_->IsClosed()) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kWaitMs) return false;
    WaitForSingleObject(event_, kWaitMs - elapsed);
  }
  return true;
}

bool TestConnection::WaitNotSending() {
  return WaitUntil([this] { return !connection_->sending(); });
}

bool TestConnection::WaitClientHasBytes(uint32_t bytes) {
  const DWORD start = GetTickCount();
  // A peek copies what it reports, so the buffer needs room for the full count; a smaller one
  // would keep `n` below `bytes` for good.
  std::vector<char> scratch(bytes);
  for (;;) {
    uint32_t waiting = 0;
    if (ChannelKindOf(peer_.kind()) == halyard::ChannelKind::PipeChannel) {
      DWORD available = 0;
      if (PeekNamedPipe(client_handle_, nullptr, 0, nullptr, &available, nullptr)) waiting = available;
    } else {
      // MSG_PEEK leaves the bytes in place, so each `n` is a total from the front: with 400 of 600
      // bytes there, it gives 400 and the loop goes on.
      const int n = recv(reinterpret_cast<SOCKET>(client_handle_), scratch.data(), static_cast<int>(bytes), MSG_PEEK);
      if (n > 0) waiting = static_cast<uint32_t>(n);
    }
    if (waiting >= bytes) return true;
    if (GetTickCount() - start >= kWaitMs) return false;
    Sleep(5);
  }
}

halyard::DispatchResult TestConnection::Dispatch(Dispatched* into) {
  return connection_->Dispatch(CollectRecord, into);
}

void TestConnection::Close(DWORD send_wait_ms) {
  if (connection_ == nullptr) {
    // A client end that never became a channel.
    if (client_handle_ != INVALID_HANDLE_VALUE) {
      halyard::SystemTransport().Close(ChannelKindOf(peer_.kind()), client_handle_, nullptr);
      client_handle_ = INVALID_HANDLE_VALUE;
    }
    return;
  }
  connection_->Teardown(send_wait_ms);
  // Cleared so that the destructor's Close, after an explicit one, finds nothing left to tear
  // down.
  connection_ = nullptr;
  client_handle_ = INVALID_HANDLE_VALUE;
}

::testing::AssertionResult OpenWithMessagesWaiting(TestConnection& c, uint32_t count, uint32_t size, RecordGate* gate,
                                                   NotifyWindow* window, UINT message) {
  if (!c.OpenClientEnd()) return ::testing::AssertionFailure() << "no client end";
  if (!c.peer().Send(MakeMessages(count, size))) return ::testing::AssertionFailure() << "not sent";
  // For 4 messages of 24 bytes this waits for 96. Connecting earlier could let the first read take
  // only part of them.
  if (!c.WaitClientHasBytes(count * size)) return ::testing::AssertionFailure() << "not waiting";
  if (gate != nullptr) c.GateRecords(gate->gate, gate->at_gate);
  if (!c.FinishOpen(1024, true, window != nullptr ? window->hwnd() : nullptr, message)) {
    return ::testing::AssertionFailure() << "not connected";
  }
  return ::testing::AssertionSuccess();
}

bool QueueBytes(halyard::Channel* channel, const std::vector<uint8_t>& bytes) {
  halyard::MessageRecord* record =
      halyard::MessageRecord::Create(static_cast<uint32_t>(bytes.size()), halyard::AllocationSite::OutgoingRecord);
  if (record == nullptr) return false;
  memcpy(record->data(), bytes.data(), bytes.size());
  const bool queued = channel->QueueSend(record) == halyard::kOk;
  // Drops this function's own reference whether or not the channel kept the record, so a refused
  // record does not leak.
  record->Release();
  return queued;
}

}  // namespace halyard_test
