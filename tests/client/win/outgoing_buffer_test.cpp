// The outgoing buffer of a connection and its receive queue, without a
// transport: reservation, send ids, abandoning, flushing, queueing of received
// messages and dispatch.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <functional>

#include "client/win/client_state.h"
#include "test_connection.h"

namespace halyard_test {
namespace {

using halyard::ChannelKind;
using halyard::CloseCause;
using halyard::Connection;
using halyard::DispatchResult;
using halyard::FlushResult;
using halyard::kOutgoingCapacity;
using halyard::ReserveResult;

// Runs each test on a pipe-kind connection that never gets a transport, so the tests drive its
// buffer and queue directly and nothing drains them in the background. The live counts checked in
// TearDown turn a connection or channel object that outlives its test into a failure.
class OutgoingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual-reset and initially unset: a test that waits on it sees whether a message set it, and
    // the wait itself does not clear it.
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event_, nullptr);
    halyard::NotifyTargets notify;
    notify.event = event_;
    connection_ = Connection::Create(ChannelKind::PipeChannel, notify);
    ASSERT_NE(connection_, nullptr);
    connection_->HandOut();
  }
  void TearDown() override {
    connection_->Teardown();
    EXPECT_EQ(halyard::LiveConnectionCount(), 0);
    EXPECT_EQ(halyard::LiveChannelCount(), 0);
    // Closed last, because the connection was given this handle as its notify target and must be
    // gone first.
    CloseHandle(event_);
  }
  // Scans up to the buffer's full capacity, not just the used part, so bytes left behind by an
  // abandoned or flushed message are found.
  bool AllZeroFrom(uint32_t offset) {
    for (uint32_t i = offset; i < static_cast<uint32_t>(kOutgoingCapacity); ++i) {
      if (connection_->outgoing_start()[i] != 0) return false;
    }
    return true;
  }
  // Hands a received message to the connection as the read path does.
  void Receive(const std::vector<uint8_t>& bytes) {
    // A failed ASSERT here leaves only this helper, not the test that called it; the test's later
    // count of queued records then shows the gap.
    halyard::MessageRecord* record =
        halyard::MessageRecord::Create(static_cast<uint32_t>(bytes.size()), halyard::AllocationSite::ReceivedRecord);
    ASSERT_NE(record, nullptr);
    memcpy(record->data(), bytes.data(), bytes.size());
    connection_->OnMessages(record);  // takes the reference over
  }

  HANDLE event_ = nullptr;  // the connection's notify event
  Connection* connection_ = nullptr;
};

// Reads the send id as a little-endian word at bytes 12 to 15, so the message must be at least 16
// bytes long. Bytes 02 00 00 00 give 2.
uint32_t SendIdAt(const uint8_t* message) {
  return static_cast<uint32_t>(message[12]) | static_cast<uint32_t>(message[13]) << 8 |
         static_cast<uint32_t>(message[14]) << 16 | static_cast<uint32_t>(message[15]) << 24;
}

TEST_F(OutgoingTest, ReservationsTakeConsecutiveSendIdsUntilTheBufferIsFull) {
  uint8_t* room = nullptr;
  // One byte more than the whole buffer can never fit, even while it is empty.
  EXPECT_EQ(connection_->ReserveMessage(kOutgoingCapacity + 1, &room), ReserveResult::NotUsable);
  EXPECT_EQ(connection_->send_id_counter(), 0u);  // refused without an id

  ASSERT_EQ(connection_->ReserveMessage(276, &room), ReserveResult::Reserved);
  EXPECT_EQ(room, connection_->outgoing_start());
  EXPECT_EQ(SendIdAt(room), 1u);
  uint8_t* second = nullptr;
  // Exactly the rest: 276 + (capacity - 276) fills the buffer to the last byte, which must still
  // be accepted. Only the 16 bytes asked for afterwards are too many.
  ASSERT_EQ(connection_->ReserveMessage(kOutgoingCapacity - 276, &second), ReserveResult::Reserved);
  EXPECT_EQ(second, room + 276);
  EXPECT_EQ(SendIdAt(second), 2u);
  EXPECT_EQ(connection_->outgoing_used(), static_cast<uint32_t>(kOutgoingCapacity));
  EXPECT_EQ(connection_->ReserveMessage(16, &room), ReserveResult::NotUsable);
}

TEST_F(OutgoingTest, AbandonGivesTheRoomBackZeroedButNotTheSendId) {
  uint8_t* first = nullptr;
  uint8_t* room = nullptr;
  ASSERT_EQ(connection_->ReserveMessage(36, &first), ReserveResult::Reserved);
  ASSERT_EQ(connection_->ReserveMessage(276, &room), ReserveResult::Reserved);
  // Dirties the body behind the first 16 bytes, so that the zero check below proves the room was
  // cleared and not merely released.
  memset(room + 16, 'x', 200);
  connection_->AbandonMessage(room, 276);
  // 36 + 276 = 312 bytes were in use; giving back the 276 leaves the first message untouched.
  EXPECT_EQ(connection_->outgoing_used(), 36u);
  EXPECT_TRUE(AllZeroFrom(36));
  // A null pointer and one beyond the buffer's end are both ignored, and the used count stays at
  // 36.
  connection_->AbandonMessage(nullptr, 276);
  connection_->AbandonMessage(room + kOutgoingCapacity, 276);  // not in the buffer
  EXPECT_EQ(connection_->outgoing_used(), 36u);
  ASSERT_EQ(connection_->ReserveMessage(36, &room), ReserveResult::Reserved);
  // The two earlier reservations took ids 1 and 2. The abandoned 2 is not handed out again, so the
  // same room now carries 3.
  EXPECT_EQ(SendIdAt(room), 3u);
}

TEST_F(OutgoingTest, SendIdAfterTheLastValueIsOne) {
  // The counter holds the id given last, so the next is 0xFFFFFFFF. A plain increment would then
  // wrap to 0; that value is skipped and 1 follows.
  connection_->set_send_id_counter(0xFFFFFFFEu);
  EXPECT_EQ(connection_->NextSendId(), 0xFFFFFFFFu);
  EXPECT_EQ(connection_->NextSendId(), 1u);
}

TEST_F(OutgoingTest, FlushOfAChannelThatIsNotOpenEmptiesTheBufferAndSendsNothing) {
  // An empty buffer is reported as such even though the channel is not open; NotSent is for a
  // flush that had something to lose.
  EXPECT_EQ(connection_->Flush(), FlushResult::NothingToSend);  // nothing to send
  uint8_t* room = nullptr;
  ASSERT_EQ(connection_->ReserveMessage(64, &room), ReserveResult::Reserved);
  memset(room + 16, 0xAB, 48);
  // Starts as success, so that kFail below can only have been written by Flush.
  halyard::Status not_sent = halyard::kOk;
  EXPECT_EQ(connection_->Flush(&not_sent), FlushResult::NotSent);
  EXPECT_EQ(not_sent, halyard::kFail);  // never opened: no close status to give
  EXPECT_EQ(connection_->outgoing_used(), 0u);
  EXPECT_TRUE(AllZeroFrom(0));
  EXPECT_EQ(connection_->queued_sends(), 0u);
}

TEST_F(OutgoingTest, ClosedChannelRefusesReservations) {
  connection_->Close(CloseCause::TransportFailed, halyard::kFail);
  uint8_t* room = nullptr;
  EXPECT_EQ(connection_->ReserveMessage(32, &room), ReserveResult::ChannelClosed);
  EXPECT_EQ(room, nullptr);
  // The refusal comes before an id is taken, as it does for a message that is too large.
  EXPECT_EQ(connection_->send_id_counter(), 0u);
}

TEST_F(OutgoingTest, DispatchHandsOverEveryQueuedRecordOfAtLeastAHeader) {
  Dispatched got;
  EXPECT_EQ(connection_->Dispatch(CollectRecord, &got), DispatchResult::Drained);  // empty queue
  EXPECT_EQ(got.calls, 0);

  // The sizes sit around the 12-byte header: 12 is the smallest record handed over, 8 falls short
  // of it.
  const auto a = MakeMessage(12, 1), b = MakeMessage(8, 2), c = MakeMessage(40, 3), d = MakeMessage(300, 4);
  for (const auto* m : {&a, &b, &c, &d}) Receive(*m);
  // A zero timeout: the event must already be set when the messages have been queued.
  EXPECT_EQ(WaitForSingleObject(event_, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The short record still counts here, since it is dropped at dispatch and not on arrival.
  EXPECT_EQ(connection_->queued_received(), 4u);

  EXPECT_EQ(connection_->Dispatch(CollectRecord, &got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, 3);  // the 8-byte record is dropped
  EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{a, c, d}));
  EXPECT_EQ(connection_->queued_received(), 0u);
}

// Hands two more messages to the connection from inside the first callback,
// as a peer faster than the callback would.
struct ArrivingDuringDispatch {
  std::function<void()> receive_two;
  Dispatched got;
};

void CALLBACK CollectAndReceiveMore(const void* record, uint32_t size, void* context) {
  ArrivingDuringDispatch* state = static_cast<ArrivingDuringDispatch*>(context);
  // Tested before the record is collected, while the count is still 0. Collecting first would make
  // it 1, and the two extra messages would never arrive.
  if (state->got.calls == 0) state->receive_two();
  CollectRecord(record, size, &state->got);
}

TEST_F(OutgoingTest, RecordsArrivingDuringADispatchWaitForTheNextOne) {
  const auto a = MakeMessage(12, 1), b = MakeMessage(20, 2), c = MakeMessage(30, 3);
  Receive(a);
  ArrivingDuringDispatch state;
  state.receive_two = [&] {
    Receive(b);
    Receive(c);
  };
  // Dispatch takes only what was queued when it began: it hands over a and returns, leaving b and
  // c for the next call. Otherwise a fast peer could keep the caller inside one dispatch for as
  // long as it kept sending.
  EXPECT_EQ(connection_->Dispatch(CollectAndReceiveMore, &state), DispatchResult::Drained);
  EXPECT_EQ(state.got.records, (std::vector<std::vector<uint8_t>>{a}));
  EXPECT_EQ(connection_->queued_received(), 2u);
  Dispatched rest;
  EXPECT_EQ(connection_->Dispatch(CollectRecord, &rest), DispatchResult::Drained);
  EXPECT_EQ(rest.records, (std::vector<std::vector<uint8_t>>{b, c}));
}

TEST_F(OutgoingTest, RecordsQueuedAtTeardownGoWithTheConnection) {
  Receive(MakeMessage(100, 1));
  Receive(MakeMessage(200, 2));
  EXPECT_EQ(connection_->queued_received(), 2u);
  // TearDown closes it; the counts there show the object and its records went.
}

}  // namespace
}  // namespace halyard_test
