// Each fault mode as a client sees it.
#include "peer_test_base.h"

namespace peer_test {
namespace {

// The parameter is the transport name handed to Connect, so each test body runs once for each
// transport listed at the end.
class FaultsTest : public PeerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string transport() const { return GetParam(); }
};

TEST_P(FaultsTest, CloseAfterBytesCutsTheFirstMessage) {
  // The limit falls inside the Open message, so the peer closes before it has a complete message
  // to log.
  StartPeer({"--close-after-bytes", "100"});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  EXPECT_EQ(client->WaitClosed(10000), ReadResult::Closed);
  Fields fault;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "event") == "fault"; }, 10000, &fault));
  EXPECT_EQ(Field(fault, "fault"), "close_after_bytes");
  EXPECT_EQ(Field(fault, "bytes_received"), "100");
  ASSERT_TRUE(peer_.WaitForEvents("session_end", 1, 10000));
  EXPECT_EQ(Field(peer_.Events("session_end")[0], "reason"), "fault_close_after_bytes");
  // Bytes were received but no message was completed, so the log must hold none.
  EXPECT_TRUE(peer_.Events("message").empty());
}

TEST_P(FaultsTest, CloseAfterMessagesAnswersThenCloses) {
  // The limit counts the message that reaches it: the second one is still read, logged and
  // answered before the close.
  StartPeer({"--close-after-messages", "2"});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  ASSERT_TRUE(client->Send(EventNameMessage(kSubscribeToSystemEvent, 2, 0, "sim")));
  // The answer to the second message still arrives before the close.
  Bytes got;
  ASSERT_EQ(client->ReadExact(24, 10000, &got), ReadResult::Data);
  // Offset 8 holds the record id; 4 is the answer to the "sim" subscription.
  EXPECT_EQ(WordAt(got, 8), 4u);
  EXPECT_EQ(client->WaitClosed(10000), ReadResult::Closed);
  ASSERT_TRUE(peer_.WaitForEvents("session_end", 1, 10000));
  EXPECT_EQ(Field(peer_.Events("session_end")[0], "reason"), "fault_close_after_messages");
  EXPECT_EQ(peer_.Events("message").size(), 2u);
}

TEST_P(FaultsTest, SplitWritesArriveInManyReads) {
  StartPeer({"--reply-open", "--split-writes", "--write-delay-ms", "1"});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  Bytes all;
  int reads = 0;
  // A read may return any part of the record, so the pieces are collected until all 300 bytes are
  // there.
  while (all.size() < 300) {
    uint8_t buffer[512];
    size_t n = 0;
    ASSERT_EQ(client->ReadSome(buffer, sizeof buffer, 10000, &n), ReadResult::Data);
    all.insert(all.end(), buffer, buffer + n);
    ++reads;
  }
  // The loop can end with more than 300 bytes if the last read brought extra, and this catches it.
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(WordAt(all, 0), 300u);
  EXPECT_EQ(WordAt(all, 8), 2u);
  // One byte per write with a pause between: the client cannot get the
  // record in one piece.
  EXPECT_GT(reads, 10);
  Fields sent;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "event") == "sent"; }, 10000, &sent));
  EXPECT_EQ(Field(sent, "writes"), "300");
}

TEST_P(FaultsTest, FloodArrivesWholeAndInOrder) {
  constexpr uint32_t kCount = 5000;
  StartPeer({"--flood", std::to_string(kCount)});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  Sleep(300);  // not reading for a while, as a client that does not dispatch
  Bytes got;
  // 5000 records of 24 bytes, 120000 in all, which have to survive the pause above without loss.
  ASSERT_EQ(client->ReadExact(kCount * 24, 20000, &got), ReadResult::Data);
  for (uint32_t i = 0; i < kCount; ++i) {
    const size_t at = static_cast<size_t>(i) * 24;
    ASSERT_EQ(WordAt(got, at), 24u) << i;
    ASSERT_EQ(WordAt(got, at + 8), 4u) << i;
    ASSERT_EQ(WordAt(got, at + 16), 0xFFFFFFFFu) << i;
    // The last word numbers the records from 1, so a lost, repeated or swapped record shows at its
    // own index. ASSERT stops at the first one instead of reporting thousands.
    ASSERT_EQ(WordAt(got, at + 20), i + 1) << i;
  }
  Fields sent;
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "reason") == "flood"; }, 10000, &sent));
  EXPECT_EQ(Field(sent, "records"), std::to_string(kCount));
  EXPECT_EQ(Field(sent, "bytes"), std::to_string(kCount * 24));
}

TEST_P(FaultsTest, FloodRecordsOfAGivenSize) {
  StartPeer({"--flood", "3", "--flood-record-size", "100"});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  Bytes got;
  // Three records of 100 bytes fill the 300 bytes exactly. The number stays at offset 20 whatever
  // the record size, so the records' numbers lie at 20, 120 and 220.
  ASSERT_EQ(client->ReadExact(300, 10000, &got), ReadResult::Data);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(WordAt(got, i * 100), 100u);
    EXPECT_EQ(WordAt(got, i * 100 + 20), i + 1);
  }
}

TEST_P(FaultsTest, StopReadingBacksUpTheClient) {
  StartPeer({"--stop-reading", "1"});
  std::unique_ptr<RawClient> client = Connect(transport());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
  // Wait until the peer reports that it has stopped; writes made earlier could still be read.
  ASSERT_TRUE(peer_.WaitForLine([](const Fields& f) { return Field(f, "fault") == "stop_reading"; }, 10000));
  if (transport() == "pipe") {
    // A single 4 MiB write must still be unfinished after 1000 ms, as nobody empties the pipe.
    EXPECT_TRUE(PipeWriteStaysPending(client.get(), 4 << 20, 1000));
  } else {
    // TCP buffers on both sides take in data for a while, so this keeps sending, up to 256 MiB,
    // until the socket blocks. A result of 0 means it never did.
    const size_t sent = TcpSendUntilBlocked(client.get(), size_t{256} << 20);
    EXPECT_GT(sent, 0u) << "the sender never blocked";
  }
  // Just the Open message was read; what the client sent afterwards must not reach the log.
  EXPECT_EQ(peer_.Events("message").size(), 1u);
}

// The two words after the size word: 11 and record id 0.
const char kBadSizeHeader[] = "0b00000000000000";

// value is the text given to the flag and word the number it must turn into, which also checks
// that decimal and hex are both read.
struct BadSizeCase {
  const char* label;
  const char* value;
  uint32_t word;
};

// Test names show the label, not the bytes of the case.
void PrintTo(const BadSizeCase& c, std::ostream* os) { *os << c.label; }

class BadSizeWordTest : public PeerTest, public ::testing::WithParamInterface<BadSizeCase> {};

TEST_P(BadSizeWordTest, RecordCarriesTheGivenSizeWord) {
  const BadSizeCase& c = GetParam();
  StartPeer({"--bad-size-word", c.value});
  for (const char* transport : {"pipe", "tcp6"}) {
    SCOPED_TRACE(transport);
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(OpenMessage(1, "Brindlewave")));
    Bytes got;
    // Reads a fixed 12 bytes, because the size word is wrong on purpose and cannot tell how much
    // was sent.
    ASSERT_EQ(client->ReadExact(12, 10000, &got), ReadResult::Data);
    EXPECT_EQ(WordAt(got, 0), c.word);
    EXPECT_EQ(Hex(Bytes(got.begin() + 4, got.end())), kBadSizeHeader);
  }
}

// Sizes smaller than the 12-byte record itself, and sizes far larger, up to the largest 32-bit
// value.
INSTANTIATE_TEST_SUITE_P(Words, BadSizeWordTest,
                         ::testing::Values(BadSizeCase{"zero", "0", 0}, BadSizeCase{"three", "3", 3},
                                           BadSizeCase{"above_maximum", "41089", 41089},
                                           BadSizeCase{"hex_huge", "0xFFFFFFFF", 0xFFFFFFFFu}),
                         [](const ::testing::TestParamInfo<BadSizeCase>& p) { return std::string(p.param.label); });

INSTANTIATE_TEST_SUITE_P(Transports, FaultsTest, ::testing::Values("pipe", "tcp4"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace peer_test
