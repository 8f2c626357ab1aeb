// The six message operations on a live connection: what each write of the
// client holds, the send ids, and the limits of string fields and texts.
#include <string>

#include "api_fixture.h"
#include "tests/support/client_messages.h"

namespace api_test {
namespace {

TEST_F(PipeConnectionTest, RadioCommandSendsSendIdsOneToFourEachInAWriteOfItsOwn) {
  // What the front end calls for the word com1 with 1830 and 118.30; the Open
  // with send id 1 has been seen already.
  const char text[] = "Tuning COM 1 to 118.30...";
  EXPECT_EQ(Halyard_MapClientEventToSimEvent(handle_, 1, "COM_RADIO_SET"), kOk);
  EXPECT_EQ(Halyard_TransmitClientEvent(handle_, 0, 1, 0x1830, 1, 0x10), kOk);
  EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 0, sizeof text, text), kOk);

  ExpectWrite(test_support::EventNameMessage(test_support::kMapClientEventToSimEvent, 2, 1, "COM_RADIO_SET"));
  ExpectWrite(test_support::TransmitMessage(3, 0, 1, 0x1830, 1, 0x10));
  ExpectWrite(test_support::TextMessage(4, 0x101, 5.0f, 0, Bytes(text, text + sizeof text)));
  ExpectNoWrite();
}

enum class StringOp { Map, Subscribe, FlightLoad, FlightPlanLoad };

struct StringOpCase {
  const char* name;
  StringOp op;
  size_t width;  // of the string field
};

HRESULT CallStringOp(ConnectionHandle handle, StringOp op, uint32_t event_id, const char* text) {
  switch (op) {
    case StringOp::Map:
      return Halyard_MapClientEventToSimEvent(handle, event_id, text);
    case StringOp::Subscribe:
      return Halyard_SubscribeToSystemEvent(handle, event_id, text);
    case StringOp::FlightLoad:
      return Halyard_FlightLoad(handle, text);
    case StringOp::FlightPlanLoad:
      return Halyard_FlightPlanLoad(handle, text);
  }
  return kOk;
}

// The message as it must appear; "" stands for an all-zero field.
Bytes ExpectedStringMessage(StringOp op, uint32_t send_id, uint32_t event_id, const std::string& text) {
  switch (op) {
    case StringOp::Map:
      return test_support::EventNameMessage(test_support::kMapClientEventToSimEvent, send_id, event_id, text);
    case StringOp::Subscribe:
      return test_support::EventNameMessage(test_support::kSubscribeToSystemEvent, send_id, event_id, text);
    case StringOp::FlightLoad:
      return test_support::FileNameMessage(test_support::kFlightLoad, send_id, text);
    case StringOp::FlightPlanLoad:
      return test_support::FileNameMessage(test_support::kFlightPlanLoad, send_id, text);
  }
  return Bytes();
}

TEST_F(PipeConnectionTest, StringFieldsTakeAtMostTheirWidthLessOneAndNullSendsZeros) {
  const StringOpCase cases[] = {
      {"MapClientEventToSimEvent", StringOp::Map, 256},
      {"SubscribeToSystemEvent", StringOp::Subscribe, 256},
      {"FlightLoad", StringOp::FlightLoad, 260},
      {"FlightPlanLoad", StringOp::FlightPlanLoad, 260},
  };
  uint32_t last_id = 1;  // the Open
  uint32_t event_id = 40;
  for (const StringOpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++event_id;
    // As long as the field: refused, nothing written, its send id used up.
    const std::string too_long(c.width, 'L');
    EXPECT_EQ(CallStringOp(handle_, c.op, event_id, too_long.c_str()), kInsufficientBuffer);
    ExpectNoWrite();
    EXPECT_EQ(connection()->outgoing_used(), 0u) << "a refused message stayed in the outgoing buffer";

    // One byte shorter: sent whole with one zero after it, two ids on.
    std::string longest(c.width - 1, 'a');
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(CallStringOp(handle_, c.op, event_id, longest.c_str()), kOk);
    last_id += 2;
    ExpectWrite(ExpectedStringMessage(c.op, last_id, event_id, longest));

    // No string at all: an all-zero field.
    EXPECT_EQ(CallStringOp(handle_, c.op, event_id, nullptr), kOk);
    last_id += 1;
    ExpectWrite(ExpectedStringMessage(c.op, last_id, event_id, ""));
  }
  ExpectNoWrite();
}

TEST_F(PipeConnectionTest, TextUpToTheOutgoingBufferGoesOutWholeALargerOneIsRefused) {
  Bytes largest(41056);
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 0, static_cast<uint32_t>(largest.size()), largest.data()), kOk);
  Bytes got;
  ASSERT_EQ(server_.ReadWrite(&got, 5000), ReadResult::Data);
  EXPECT_EQ(got.size(), 41088u);
  EXPECT_TRUE(SameBytes(got, test_support::TextMessage(2, 0x101, 5.0f, 0, largest)));

  // Too large for the buffer, and sizes whose 32 + n would wrap the size
  // word to a small number: refused without reading the text, no send id
  // taken, nothing written.
  Bytes one_more(41057, 'x');
  EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 0, static_cast<uint32_t>(one_more.size()), one_more.data()), kFail);
  for (uint32_t size : {0xFFFFFFDFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 0, size, one_more.data()), kFail);
  }
  ExpectNoWrite();
  EXPECT_EQ(connection()->outgoing_used(), 0u);

  // The connection goes on: an empty text (size 0) and the front end's empty
  // text (its zero byte alone), with the next send ids.
  EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 7, 0, nullptr), kOk);
  ExpectWrite(test_support::TextMessage(3, 0x101, 5.0f, 7, Bytes()));
  EXPECT_EQ(Halyard_Text(handle_, 0x101, 5.0f, 0, 1, ""), kOk);
  ExpectWrite(test_support::TextMessage(4, 0x101, 5.0f, 0, Bytes(1, 0)));
}

TEST_F(PipeConnectionTest, SendIdAfter0xFFFFFFFFIsOne) {
  connection()->set_send_id_counter(0xFFFFFFFEu);
  for (uint32_t data = 1; data <= 3; ++data) {
    EXPECT_EQ(Halyard_TransmitClientEvent(handle_, 0, 5, data, 1, 0x10), kOk);
  }
  ExpectWrite(test_support::TransmitMessage(0xFFFFFFFFu, 0, 5, 1, 1, 0x10));
  ExpectWrite(test_support::TransmitMessage(1, 0, 5, 2, 1, 0x10));
  ExpectWrite(test_support::TransmitMessage(2, 0, 5, 3, 1, 0x10));
}

TEST_F(PipeConnectionTest, DispatchWithoutCallbackLeavesRecordsQueued) {
  const Bytes event = test_support::FromHex("18000000 0b000000 04000000 01000000 00000000 01000000");
  const Bytes quit = test_support::FromHex("0c000000 0b000000 03000000");
  ASSERT_TRUE(server_.Send(event));
  ASSERT_TRUE(server_.Send(quit));
  ASSERT_TRUE(WaitUntil([&] { return connection()->queued_received() == 2; }, 5000));

  Received received;
  EXPECT_EQ(Halyard_CallDispatch(handle_, nullptr, &received), kFail);
  EXPECT_EQ(connection()->queued_received(), 2u);

  EXPECT_EQ(Halyard_CallDispatch(handle_, RecordCallback, &received), kOk);
  ASSERT_EQ(received.calls, 2);
  EXPECT_TRUE(SameBytes(received.records[0], event));
  EXPECT_TRUE(SameBytes(received.records[1], quit));
  EXPECT_EQ(received.sizes[0], 24u);
  EXPECT_EQ(received.sizes[1], 12u);

  EXPECT_EQ(Halyard_CallDispatch(handle_, RecordCallback, &received), kOk);
  EXPECT_EQ(received.calls, 2);
}

}  // namespace
}  // namespace api_test
