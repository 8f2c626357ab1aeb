// The connection object over a real named pipe and real loopback TCP (IPv4 and
// IPv6): framing of what arrives, order of what is written, and how a failing
// transport closes the connection.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "client/win/client_state.h"
#include "test_connection.h"
#include "tests/support/faulty_transport.h"

namespace halyard_test {
namespace {

using halyard::ChannelKind;
using halyard::CloseCause;
using halyard::Connection;
using halyard::DispatchResult;
using halyard::FlushResult;
using halyard::ReserveResult;
using halyard::Status;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

using TransportTest = TornDownAfterEachTest;

TEST_P(TransportTest, SeveralMessagesInOneReadReachTheQueueInOneRecordInOrder) {
  NotifyWindow window(WM_APP + 5);
  ASSERT_NE(window.hwnd(), nullptr);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.OpenClientEnd());
  // One of them too short for a header: it counts as received, and only the
  // dispatch drops it.
  const auto first = MakeMessage(100, 1), too_short = MakeMessage(8, 4), second = MakeMessage(200, 2),
             third = MakeMessage(292, 3);
  ASSERT_TRUE(c.peer().Send(Concat({first, too_short, second, third})));
  // All 600 bytes wait at the client end before its first read is issued.
  ASSERT_TRUE(c.WaitClientHasBytes(600));
  ASSERT_TRUE(c.FinishOpen(1024, true, window.hwnd(), WM_APP + 5));
  ASSERT_TRUE(c.WaitQueued(4));

  // The one read's four messages were taken out together, in one record,
  // with no unread bytes behind it; the window got a message for each.
  EXPECT_EQ(c.observed()->messages_per_record, (std::vector<uint32_t>{4}));
  EXPECT_EQ(c.observed()->unread_after, (std::vector<uint32_t>{0}));
  EXPECT_EQ(window.WaitForCount(4, kWaitMs), 4);
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, 3);
  EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{first, second, third}));
  EXPECT_FALSE(c->IsClosed());
  EXPECT_EQ(window.Count(), 4);
}

TEST_P(TransportTest, EveryReadAsksForTheWholeReadSizeWhateverPartOfAMessageIsLeft) {
  // 24-byte messages in sends that end inside a message, so that reads end
  // inside one too: the part left moves to the start, and the next read still
  // asks for the whole read size.
  test_support::FaultyTransport transport;
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  constexpr uint32_t kMessages = 400;
  const std::vector<uint8_t> stream = MakeMessages(kMessages, 24);
  for (size_t at = 0; at < stream.size(); at += 1000) {
    const size_t length = stream.size() - at < 1000 ? stream.size() - at : 1000;
    ASSERT_TRUE(c.peer().Send(stream.data() + at, length));
    // Each send's bytes are read before the next one comes.
    ASSERT_TRUE(c.WaitQueued(static_cast<uint32_t>((at + length) / 24)));
  }
  const std::vector<uint32_t> lengths = transport.read_lengths();
  ASSERT_GE(lengths.size(), stream.size() / 1000);
  for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], halyard::kChannelReadSize) << "read " << i;
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, static_cast<int>(kMessages));
  c.Close();
}

TEST_P(TransportTest, MessageSplitOverManySmallWritesArrivesWhole) {
  // One message inside the first receive buffer, one that makes it grow twice.
  constexpr uint32_t kFirst = halyard::kChannelReceiveCapacity;
  for (uint32_t size : {700u, kFirst + 3000u}) {
    SCOPED_TRACE(size);
    TestConnection c(GetParam());
    ASSERT_TRUE(c.Open(2 * kFirst));
    const auto message = MakeMessage(size, static_cast<uint8_t>(size));
    const size_t piece = 7;
    for (size_t at = 0; at + piece < message.size(); at += piece) {
      ASSERT_TRUE(c.peer().Send(message.data() + at, piece));
    }
    EXPECT_EQ(c->queued_received(), 0u);  // nothing whole yet
    const size_t tail = message.size() % piece == 0 ? piece : message.size() % piece;
    ASSERT_TRUE(c.peer().Send(message.data() + message.size() - tail, tail));
    ASSERT_TRUE(c.WaitQueued(1));

    Dispatched got;
    EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
    ASSERT_EQ(got.calls, 1);
    EXPECT_EQ(got.records[0], message);
    EXPECT_EQ(c->framing().receive_capacity(), size > kFirst ? kFirst + 4096 : kFirst);
  }
}

TEST_P(TransportTest, RecordsQueuedWhileAWriteIsInFlightGoOutOneAfterTheOtherInOrder) {
  LoopbackOptions options;
  options.pipe_buffer = 4096;
  TestConnection c(GetParam(), options);
  ASSERT_TRUE(c.Open());
  // Larger than everything the transport buffers: its write stays in flight
  // until the peer reads.
  std::vector<uint8_t> big(16u << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  const auto second = MakeMessage(100, 0x22), third = MakeMessage(200, 0x33);

  ASSERT_TRUE(QueueBytes(c.get(), big));
  ASSERT_TRUE(QueueBytes(c.get(), second));
  ASSERT_TRUE(QueueBytes(c.get(), third));
  EXPECT_TRUE(c->sending());
  EXPECT_EQ(c->queued_sends(), 2u);

  std::vector<uint8_t> got(big.size());
  ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), 20000));
  EXPECT_TRUE(got == big);
  got.assign(second.size() + third.size(), 0);
  ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs));
  EXPECT_EQ(got, Concat({second, third}));
  EXPECT_TRUE(c.peer().NothingArrives(200));

  EXPECT_TRUE(c.WaitNotSending());
  EXPECT_EQ(c->queued_sends(), 0u);
  // A queue that ran empty starts again with the next record.
  ASSERT_TRUE(QueueBytes(c.get(), second));
  got.assign(second.size(), 0);
  ASSERT_TRUE(c.peer().Receive(got.data(), got.size(), kWaitMs));
  EXPECT_EQ(got, second);
  EXPECT_TRUE(c.WaitNotSending());
}

TEST_P(TransportTest, EachFlushIsOneWriteWithItsOwnSendIds) {
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  uint8_t* room = nullptr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(c.get()->ReserveMessage(32, &room), ReserveResult::Reserved);
    room[0] = 32;
  }
  EXPECT_EQ(c.get()->Flush(), FlushResult::Handed);
  ASSERT_EQ(c.get()->ReserveMessage(40, &room), ReserveResult::Reserved);
  room[0] = 40;
  EXPECT_EQ(c.get()->Flush(), FlushResult::Handed);
  EXPECT_EQ(c.get()->Flush(), FlushResult::NothingToSend);  // nothing left

  uint8_t got[104];
  ASSERT_TRUE(c.peer().Receive(got, sizeof(got), kWaitMs));
  uint32_t ids[3];
  memcpy(&ids[0], got + 12, 4);
  memcpy(&ids[1], got + 32 + 12, 4);
  memcpy(&ids[2], got + 64 + 12, 4);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  EXPECT_EQ(ids[2], 3u);
  EXPECT_EQ(got[64], 40);
  EXPECT_TRUE(c.peer().NothingArrives(200));
}

// What the peer closing its end gives on each transport.
struct CloseExpectation {
  CloseCause cause;
  Status status;
};

CloseExpectation PeerCloseOn(LoopbackKind kind) {
  // A pipe read fails with the broken pipe; a socket read completes with no
  // bytes at the peer's orderly shutdown.
  if (kind == LoopbackKind::Pipe) return {CloseCause::ConnectionBroken, halyard::kStatusPipeBroken};
  return {CloseCause::NothingMoved, halyard::kPeerClosed};
}

TEST_P(TransportTest, PeerCloseIsReportedAfterTheRecordsReceivedBeforeIt) {
  NotifyWindow window(WM_APP + 7);
  ASSERT_NE(window.hwnd(), nullptr);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), WM_APP + 7));
  const auto first = MakeMessage(40, 1), second = MakeMessage(50, 2);
  ASSERT_TRUE(c.peer().Send(Concat({first, second})));
  ASSERT_TRUE(c.WaitQueued(2));
  c.peer().CloseServer();
  ASSERT_TRUE(c.WaitClosed());

  const CloseExpectation expected = PeerCloseOn(GetParam());
  EXPECT_EQ(c->close_cause(), expected.cause);
  EXPECT_EQ(c->close_status(), expected.status);
  EXPECT_FALSE(c->IsOpen());
  // One wake-up per message and one for the close.
  EXPECT_EQ(window.WaitForCount(3, kWaitMs), 3);

  // The records from before the close come first, then the close.
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
  EXPECT_EQ(got.calls, 2);
  EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{first, second}));
  got = Dispatched();
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
  EXPECT_EQ(got.calls, 0);

  // Later message operations see the close; nothing more is queued to send.
  uint8_t* room = nullptr;
  EXPECT_EQ(c.get()->ReserveMessage(32, &room), ReserveResult::ChannelClosed);
  EXPECT_EQ(room, nullptr);
  EXPECT_FALSE(QueueBytes(c.get(), first));
  EXPECT_EQ(c->queued_sends(), 0u);

  c.Close();
  EXPECT_EQ(window.Count(), 3);  // the client's own close wakes nobody
}

TEST_P(TransportTest, PeerGoneBeforeTheReadIsIssuedStillClosesTheConnection) {
  // The peer's end is gone before the client issues its first read: a pipe
  // read then fails at once instead of completing, which must close the
  // connection all the same, and the connect reports it as failed so that
  // the Open sequence moves on. A socket's read completes later with the
  // close instead.
  TestConnection c(GetParam());
  ASSERT_TRUE(c.OpenClientEnd());
  c.peer().CloseServer();
  EXPECT_EQ(c.FinishOpen(), GetParam() != LoopbackKind::Pipe);
  ASSERT_TRUE(c.WaitClosed());
  const CloseExpectation expected = PeerCloseOn(GetParam());
  EXPECT_EQ(c->close_cause(), expected.cause);
  EXPECT_EQ(c->close_status(), expected.status);
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
  EXPECT_EQ(got.calls, 0);
  // No read is left outstanding: the owner's reference is the only one.
  EXPECT_TRUE(WaitUntil([&c] { return c->reference_count() == 1; }));
}

TEST_P(TransportTest, SizeWordOutOfBoundsClosesAfterTheMessagesBeforeIt) {
  struct Case {
    uint32_t size_word;
    bool closes;
    CloseCause cause;
  };
  const Case cases[] = {
      {1025, true, CloseCause::MessageTooLong},  // one above the maximum
      {0xFFFFFFFFu, true, CloseCause::MessageTooLong},
      {1024, false, CloseCause::ByClient},  // the maximum itself is accepted
      {3, true, CloseCause::MessageTooShort},
      {0, true, CloseCause::MessageTooShort},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size_word);
    TestConnection c(GetParam());
    ASSERT_TRUE(c.Open(1024));
    const auto good = MakeMessage(20, 9);
    const auto bad = k.size_word == 1024 ? MakeMessage(1024, 4) : MakeSizeWord(k.size_word, 16);
    ASSERT_TRUE(c.peer().Send(Concat({good, bad})));
    if (k.closes) {
      ASSERT_TRUE(c.WaitClosed());
      EXPECT_EQ(c->close_cause(), k.cause);
      EXPECT_EQ(c->close_status(), halyard::kAbort);
      Dispatched got;
      EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
      EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{good}));
    } else {
      ASSERT_TRUE(c.WaitQueued(2));
      Dispatched got;
      EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
      EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{good, bad}));
      EXPECT_FALSE(c->IsClosed());
    }
  }
}

TEST_P(TransportTest, NotifyEventAndWindowOncePerMessageAndOncePerCloseWithACause) {
  NotifyWindow window(WM_APP + 3);
  ASSERT_NE(window.hwnd(), nullptr);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), WM_APP + 3));
  for (uint8_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(c.peer().Send(MakeMessage(30, i)));
    // Lock step: the event is set for this message, and the window gets
    // exactly one message for it.
    ASSERT_EQ(WaitForSingleObject(c.event(), kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(window.WaitForCount(i, kWaitMs), i);
  }
  // A record too short for a header is dropped at dispatch, but arrived like
  // any other.
  ASSERT_TRUE(c.peer().Send(MakeMessage(8, 4)));
  ASSERT_EQ(WaitForSingleObject(c.event(), kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(window.WaitForCount(4, kWaitMs), 4);
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, 3);

  c.peer().CloseServer();
  ASSERT_EQ(WaitForSingleObject(c.event(), kWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(c->IsClosed());
  EXPECT_EQ(window.WaitForCount(5, kWaitMs), 5);

  c.Close();
  // Every operation of the connection has come back by now.
  EXPECT_EQ(halyard::LiveChannelCount(), 0);
  EXPECT_EQ(window.Count(), 5);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_P(TransportTest, ALongStreamSentWhileWritesCompleteOnPoolThreadsArrivesInOrderOneWriteAtATime) {
  // The peer reads slowly, so that writes wait in the system and complete on
  // pool threads while the caller goes on queueing records: each record is
  // queued from the caller's thread and continued from a pool thread, and
  // only one write may be out at a time.
  constexpr uint32_t kRecords = 1500;
  constexpr uint32_t kRecordSize = 1500;
  test_support::FaultyTransport transport;
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  std::vector<uint32_t> arrived;
  bool read_failed = false;
  std::thread reader([&] {
    std::vector<uint8_t> record(kRecordSize);
    for (uint32_t i = 0; i < kRecords; ++i) {
      if (!c.peer().Receive(record.data(), record.size(), kWaitMs)) {
        read_failed = true;
        return;
      }
      uint32_t n = 0;
      memcpy(&n, record.data() + 16, 4);
      arrived.push_back(n);
      if (i % 100 == 0) Sleep(2);  // a slow peer
    }
  });
  bool all_queued = true;
  for (uint32_t n = 0; n < kRecords && all_queued; ++n) {
    std::vector<uint8_t> record = MakeMessage(kRecordSize, static_cast<uint8_t>(n));
    memcpy(record.data() + 16, &n, 4);
    all_queued = QueueBytes(c.get(), record);
  }
  EXPECT_TRUE(all_queued);
  if (!all_queued) c.Close();  // the reader then stops waiting
  reader.join();
  EXPECT_FALSE(read_failed);
  ASSERT_EQ(arrived.size(), kRecords);
  for (uint32_t n = 0; n < kRecords; ++n) ASSERT_EQ(arrived[n], n) << "out of order at " << n;
  EXPECT_EQ(transport.most_writes_outstanding(), 1);
  EXPECT_TRUE(c.WaitNotSending());
  c.Close();
}

TEST_P(TransportTest, AFlushAtTheSendBoundWaitsUntilThePeerReads) {
  // The peer reads nothing at first: writes stay outstanding and the send
  // backlog grows to its high mark. The next flush waits until the peer has
  // started reading and the writes have brought the backlog down. Only over
  // a pipe, whose buffer the test sets: a loopback socket takes megabytes
  // before a write stays outstanding.
  if (GetParam() != LoopbackKind::Pipe) GTEST_SKIP() << "the socket's own buffers absorb the backlog";
  LoopbackOptions small_buffer;
  small_buffer.pipe_buffer = 4096;  // so the first write stays outstanding
  TestConnection c(GetParam(), small_buffer);
  ASSERT_TRUE(c.Open());
  constexpr uint32_t kSize = 40000;
  auto flush_one = [&](uint8_t tag) {
    uint8_t* room = nullptr;
    if (c->ReserveMessage(kSize, &room) != ReserveResult::Reserved) return false;
    memset(room + 16, tag, kSize - 16);
    return c->Flush() == FlushResult::Handed;
  };
  uint32_t flushed = 0;
  while (c->send_backlog() < halyard::kSendHighWater && flushed < 100) {
    ASSERT_TRUE(flush_one(static_cast<uint8_t>(flushed)));
    ++flushed;
  }
  ASSERT_GE(c->send_backlog(), halyard::kSendHighWater);
  std::atomic<bool> reading{false};
  uint32_t read = 0;
  std::thread reader([&] {
    Sleep(300);  // the peer is slow to start
    reading = true;
    std::vector<uint8_t> message(kSize);
    while (read < flushed + 1 && c.peer().Receive(message.data(), message.size(), kWaitMs)) ++read;
  });
  EXPECT_TRUE(flush_one(0xEE));
  EXPECT_TRUE(reading.load());
  EXPECT_LT(c->send_backlog(), halyard::kSendHighWater);
  reader.join();
  EXPECT_EQ(read, flushed + 1);
  c.Close();
}

TEST_P(TransportTest, AWriteFinishingAfterAPeerCausedCloseIssuesNothingMore) {
  // The first write is held; three more records queue behind it. The peer
  // goes, the read path closes the channel, and the held write then
  // completes with success, as one that finished just as the transport went.
  test_support::FaultyTransport transport;
  transport.Plan(test_support::FaultyTransport::Direction::Write, 1, test_support::FaultyTransport::Fault::Held);
  transport.set_held_succeed_at_close(true);
  TestConnection c(GetParam(), LoopbackOptions(), transport);
  ASSERT_TRUE(c.Open());
  for (uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(QueueBytes(c.get(), MakeMessage(32, i)));
  ASSERT_TRUE(transport.WaitHeld(kWaitMs));
  EXPECT_EQ(c->queued_sends(), 3u);
  c.peer().CloseServer();
  ASSERT_TRUE(c.WaitClosed());
  ASSERT_TRUE(WaitUntil([&] { return transport.delivered() == 1 && c->reference_count() == 1; }));
  EXPECT_EQ(transport.issued(test_support::FaultyTransport::Direction::Write), 1);
  EXPECT_EQ(transport.writes_after_close(), 0);
  c.Close();
}

TEST_P(TransportTest, EveryMessageWakesTheCallerOnceWhileReadsCompleteOnSeveralThreads) {
  // Many small sends, so that a read is issued while the one before is still
  // being handled and the two complete on different pool threads: still
  // exactly one window message per message.
  constexpr UINT kMessage = WM_APP + 12;
  constexpr uint32_t kMessages = 3000;
  NotifyWindow window(kMessage);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), kMessage));
  for (uint32_t i = 0; i < kMessages; ++i) ASSERT_TRUE(c.peer().Send(MakeMessage(24, static_cast<uint8_t>(i))));
  ASSERT_TRUE(c.WaitQueued(kMessages));
  EXPECT_EQ(window.WaitForCount(static_cast<int>(kMessages), kWaitMs), static_cast<int>(kMessages));
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, static_cast<int>(kMessages));
  c.Close();
  EXPECT_EQ(window.Count(), static_cast<int>(kMessages));
}

TEST_P(TransportTest, CloseByTheClientNotifiesNobodyAndRecordsNoStatus) {
  NotifyWindow window(WM_APP + 4);
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open(1024, true, window.hwnd(), WM_APP + 4));
  ASSERT_TRUE(c.peer().Send(MakeMessage(16, 1)));
  ASSERT_TRUE(c.WaitQueued(1));
  ASSERT_EQ(window.WaitForCount(1, kWaitMs), 1);
  while (WaitForSingleObject(c.event(), 0) == WAIT_OBJECT_0) {
  }

  // The client's own close, as the teardown begins it.
  Connection* connection = c.get();
  connection->Close(CloseCause::ByClient, halyard::kOk);
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_FALSE(connection->IsClosed());
  EXPECT_EQ(connection->close_cause(), CloseCause::ByClient);
  EXPECT_EQ(connection->close_status(), 0);
  EXPECT_FALSE(QueueBytes(connection, MakeMessage(16, 2)));
  EXPECT_EQ(connection->queued_sends(), 0u);
  // The queued record is still there for a dispatch, which reports no close.
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.calls, 1);
  // The cancelled read gives its reference back and reports nothing.
  EXPECT_TRUE(WaitUntil([connection] { return connection->reference_count() == 1; }));
  EXPECT_FALSE(connection->IsClosed());

  c.Close();
  EXPECT_EQ(window.Count(), 1);
  EXPECT_EQ(WaitForSingleObject(c.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

INSTANTIATE_TEST_SUITE_P(Transports, TransportTest,
                         ::testing::Values(LoopbackKind::Pipe, LoopbackKind::Tcp4, LoopbackKind::Tcp6), TransportName);

// --- What only one kind of transport can show.

// The same fixture under a suite of its own, instantiated for the sockets only.
class SocketTransportTest : public TransportTest {};

TEST_P(SocketTransportTest, PeerResetClosesWithTheResetStatus) {
  TestConnection c(GetParam());
  ASSERT_TRUE(c.Open());
  const auto first = MakeMessage(24, 1);
  ASSERT_TRUE(c.peer().Send(first));
  ASSERT_TRUE(c.WaitQueued(1));
  // The next read is pending (its reference and the owner's): the reset meets
  // it, rather than a read issued after the reset.
  ASSERT_TRUE(WaitUntil([&c] { return c->reference_count() == 2; }));
  c.peer().CloseServer(/*reset=*/true);
  ASSERT_TRUE(c.WaitClosed());
  // Wine completes the pending read either with the reset or, when it has
  // already taken the reset in, with no bytes; both mean the peer is gone.
  const bool reset =
      c->close_cause() == CloseCause::ConnectionBroken && c->close_status() == halyard::kStatusConnectionReset;
  const bool nothing_moved = c->close_cause() == CloseCause::NothingMoved && c->close_status() == halyard::kPeerClosed;
  EXPECT_TRUE(reset || nothing_moved) << "cause " << static_cast<int>(c->close_cause()) << " status " << std::hex
                                      << c->close_status();
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::ChannelClosed);
  EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{first}));
}

TEST_P(SocketTransportTest, DisableNagleSetsNoDelayOnlyWhenAsked) {
  for (bool disable : {true, false}) {
    SCOPED_TRACE(disable);
    TestConnection c(GetParam());
    ASSERT_TRUE(c.Open(1024, disable));
    DWORD value = 0xFF;
    int length = sizeof(value);
    ASSERT_EQ(getsockopt(reinterpret_cast<SOCKET>(c->handle()), IPPROTO_TCP, TCP_NODELAY,
                         reinterpret_cast<char*>(&value), &length),
              0);
    EXPECT_EQ(value != 0, disable);
  }
}

INSTANTIATE_TEST_SUITE_P(Sockets, SocketTransportTest, ::testing::Values(LoopbackKind::Tcp4, LoopbackKind::Tcp6),
                         TransportName);

TEST(PipeTransportTest, MessageLongerThanAReadOnAMessagePipeIsData) {
  // A client end in message read mode: a pipe message 3000 bytes longer than
  // the first receive buffer meets a read of the whole buffer, which ends in
  // buffer overflow with the buffer's worth of bytes.
  // The first message waits before the first read is issued (the read fails
  // at once with ERROR_MORE_DATA and still completes through the pool); the
  // second arrives while a read is pending.
  LoopbackOptions options;
  options.pipe_mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE;
  options.pipe_buffer = 256u << 10;  // holds the first message before any read
  TestConnection c(LoopbackKind::Pipe, options);
  constexpr uint32_t kFirst = halyard::kChannelReceiveCapacity;
  ASSERT_TRUE(c.OpenClientEnd());
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(c.client_handle(), &mode, nullptr, nullptr));
  const auto first = MakeMessage(kFirst + 3000, 7), second = MakeMessage(kFirst + 5000, 8), small = MakeMessage(20, 9);
  ASSERT_TRUE(c.peer().Send(first));
  ASSERT_TRUE(c.WaitClientHasBytes(kFirst + 3000));
  ASSERT_TRUE(c.FinishOpen(2 * kFirst));
  ASSERT_TRUE(c.WaitQueued(1));
  ASSERT_TRUE(c.peer().Send(second));
  ASSERT_TRUE(c.peer().Send(small));
  ASSERT_TRUE(c.WaitQueued(3));
  EXPECT_FALSE(c->IsClosed());
  Dispatched got;
  EXPECT_EQ(c.Dispatch(&got), DispatchResult::Drained);
  EXPECT_EQ(got.records, (std::vector<std::vector<uint8_t>>{first, second, small}));
  EXPECT_EQ(c->framing().receive_capacity(), kFirst + 6144);
}

}  // namespace
}  // namespace halyard_test
