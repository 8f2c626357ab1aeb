/*
 * Drives a ReceiveFraming as a read path would: bytes are copied into the free tail and reported
 * with AddReceived, then TakeMessages is asked for whatever is whole. The fixture's Read and
 * ExtractAll wrap these two halves around one shared framing. Taking also moves leftover bytes to
 * the front and grows a full buffer, so it has to come between reads for the next one to have
 * room. The tests pin down the message boundaries, the size limits, the growth steps, the lasting
 * refusal of a bad size word and who owns the records taken out.
 */
#include "client/core/framing.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace halyard {
namespace {

using Bytes = std::vector<uint8_t>;

// A message of n bytes: its size word, then a pattern that differs per seed.
Bytes MakeMessage(uint32_t n, uint8_t seed) {
  Bytes m(n);
  // Seven has no factor in common with 256, so the pattern repeats only after 256 bytes, and bytes
  // shifted by a few places do not compare equal.
  for (uint32_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(seed + i * 7);
  // Written after the pattern, over its first four bytes. The size word is little-endian and
  // counts itself: for n = 300, which is 0x12C, the message starts with 2C 01 00 00.
  for (uint32_t i = 0; i < 4 && i < n; ++i) m[i] = static_cast<uint8_t>(n >> (8 * i));
  return m;
}

// A size word alone, for refused sizes.
Bytes MakeSizeWordMessage(uint32_t n) {
  // Lowest byte first, as in MakeMessage: 1025 becomes 01 04 00 00.
  return Bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FramingTest : public ::testing::Test {
 protected:
  // May be called again in the same test: the loops below rely on it to start with an empty buffer
  // and with an earlier refusal forgotten. A failed assertion here leaves only this helper, not
  // the calling test.
  void Attach(uint32_t max) { ASSERT_TRUE(framing_.Attach(max)); }

  // One completed read: copies what fits into the free tail, as a read would
  // transfer it, and returns the number of bytes taken.
  size_t Read(const uint8_t* data, size_t length) {
    // When the data is longer than the tail the rest is not taken, and the caller has to extract
    // and then read on from the returned offset.
    const size_t take = std::min<size_t>(length, framing_.FreeTailLength());
    memcpy(framing_.FreeTail(), data, take);
    framing_.AddReceived(static_cast<uint32_t>(take));
    return take;
  }
  // The default length means everything from the offset on. The offset must not exceed the size,
  // or the subtraction would wrap round.
  size_t Read(const Bytes& data, size_t from = 0, size_t length = SIZE_MAX) {
    return Read(data.data() + from, std::min(length, data.size() - from));
  }

  // Takes the whole messages out; those taken are copied out, one by one,
  // and the record is given back.
  ExtractResult ExtractAll(std::vector<Bytes>* messages) {
    // Cleared before the take, so a vector used again holds nothing old after NeedMore or a
    // refusal.
    messages->clear();
    MessageRecord* record = nullptr;
    const ExtractResult result = framing_.TakeMessages(&record);
    // A record is handed out exactly when the result is MessageReady, so no other result leaves
    // anything to release.
    EXPECT_EQ(result == ExtractResult::MessageReady, record != nullptr);
    if (record != nullptr) {
      // The cursor walks the record's own bytes, which is why each message is copied before the
      // record is released.
      MessageCursor cursor(*record);
      const uint8_t* message = nullptr;
      uint32_t size = 0;
      while (cursor.Next(&message, &size)) messages->emplace_back(message, message + size);
      // The record's own count must agree with what the cursor finds by walking.
      EXPECT_EQ(record->messages(), messages->size());
      EXPECT_GE(messages->size(), 1u);
      record->Release();
    }
    return result;
  }
  // As ExtractAll, where at most one message can be whole.
  ExtractResult Extract(Bytes* message = nullptr) {
    std::vector<Bytes> messages;
    const ExtractResult result = ExtractAll(&messages);
    EXPECT_LE(messages.size(), 1u);
    // The caller's message is left as it was when nothing came out.
    if (message != nullptr && !messages.empty()) *message = messages[0];
    return result;
  }

  size_t Unread() const { return framing_.unread(); }
  // True only when the data ends at the very start of the buffer, which leaves the whole capacity
  // to the next read.
  bool Empty() const { return framing_.end_of_data() == framing_.receive_start(); }

  ReceiveFraming framing_;
};

// The first buffer has 2048 bytes whatever maximum is attached; larger maxima below start with the
// same size.
TEST_F(FramingTest, AttachGivesAnEmpty2048ByteBuffer) {
  Attach(1024);
  EXPECT_EQ(2048u, framing_.receive_capacity());
  EXPECT_EQ(2048u, framing_.FreeTailLength());
  EXPECT_TRUE(Empty());
  EXPECT_EQ(ExtractResult::NeedMore, Extract());
}

// The splits run from 1 to 299. The first three cut the size word itself, so the length is not
// even known when the first part arrives.
TEST_F(FramingTest, MessageSplitAtEveryByteComesOutOnceWhole) {
  const Bytes message = MakeMessage(300, 1);
  for (size_t split = 1; split < message.size(); ++split) {
    SCOPED_TRACE(split);
    Attach(1024);
    ASSERT_EQ(split, Read(message, 0, split));
    EXPECT_EQ(ExtractResult::NeedMore, Extract());
    // Asked a second time with no new bytes, the answer and the partial message must stay the
    // same.
    EXPECT_EQ(ExtractResult::NeedMore, Extract());
    Read(message, split);
    Bytes got;
    ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
    EXPECT_EQ(message, got);
    EXPECT_EQ(ExtractResult::NeedMore, Extract());
    EXPECT_TRUE(Empty());
  }
}

// The last byte is held back from the loop, so every take within it must report NeedMore; 36
// fruitless takes may not lose or repeat a byte.
TEST_F(FramingTest, MessageReadOneByteAtATime) {
  Attach(1024);
  const Bytes message = MakeMessage(37, 9);
  for (size_t i = 0; i + 1 < message.size(); ++i) {
    Read(message, i, 1);
    ASSERT_EQ(ExtractResult::NeedMore, Extract()) << i;
  }
  Read(message, message.size() - 1, 1);
  Bytes got;
  ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
  EXPECT_EQ(message, got);
  EXPECT_TRUE(Empty());
}

// The messages have 4, 12, 1000 and 500 bytes, 1516 together. Holding back 400 leaves 1116 in the
// buffer, so three are whole and 100 bytes of the fourth remain. The first one is a bare size
// word, the smallest message there is.
TEST_F(FramingTest, SeveralMessagesInOneReadComeOutInOrderInOneTake) {
  Attach(1024);
  const Bytes a = MakeMessage(4, 1), b = MakeMessage(12, 2), c = MakeMessage(1000, 3);
  const Bytes partial = MakeMessage(500, 4);
  const Bytes stream = Concat({a, b, c, partial});
  ASSERT_EQ(stream.size() - 400, Read(stream, 0, stream.size() - 400));
  std::vector<Bytes> got;
  ASSERT_EQ(ExtractResult::MessageReady, ExtractAll(&got));
  EXPECT_EQ((std::vector<Bytes>{a, b, c}), got);
  // The part of the fourth stays, and nothing more is whole.
  EXPECT_EQ(100u, Unread());
  EXPECT_EQ(ExtractResult::NeedMore, ExtractAll(&got));
  Read(stream, stream.size() - 400);
  ASSERT_EQ(ExtractResult::MessageReady, ExtractAll(&got));
  EXPECT_EQ((std::vector<Bytes>{partial}), got);
  EXPECT_TRUE(Empty());
}

// One size on each side of the accepted range for a maximum of 1024. Whole messages ahead of the
// bad word are delivered first, and only the next take reports the refusal.
TEST_F(FramingTest, MessagesBeforeARefusedSizeWordComeOutBeforeTheRefusal) {
  for (uint32_t refused : {2u, 1025u}) {
    SCOPED_TRACE(refused);
    Attach(1024);
    const Bytes a = MakeMessage(30, 1), b = MakeMessage(40, 2);
    Read(Concat({a, b, MakeSizeWordMessage(refused), MakeMessage(20, 3)}));
    std::vector<Bytes> got;
    ASSERT_EQ(ExtractResult::MessageReady, ExtractAll(&got));
    EXPECT_EQ((std::vector<Bytes>{a, b}), got);
    // The refused size word stays, with what follows it, and stays refused.
    const size_t left = Unread();
    // Four bytes of size word and the 20 after it, 24 in all; nothing is skipped in search of
    // another message.
    EXPECT_EQ(MakeSizeWordMessage(refused).size() + 20, left);
    const ExtractResult refusal = refused < 4 ? ExtractResult::TooShort : ExtractResult::TooLong;
    EXPECT_EQ(refusal, ExtractAll(&got));
    EXPECT_EQ(left, Unread());
    EXPECT_EQ(refusal, ExtractAll(&got));
    EXPECT_TRUE(got.empty());
  }
}

// The maximum is inclusive and covers the size word too: 1024 passes here, and 1025 is refused in
// the next test.
TEST_F(FramingTest, SizeWordEqualToTheMaximumIsAccepted) {
  Attach(1024);
  const Bytes message = MakeMessage(1024, 4);
  Read(message);
  Bytes got;
  ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
  EXPECT_EQ(message, got);
}

TEST_F(FramingTest, SizeWordAboveTheMaximumIsRefusedForGood) {
  Attach(1024);
  const Bytes message = MakeMessage(1025, 4);
  Read(message);
  EXPECT_EQ(ExtractResult::TooLong, Extract());
  // The refused message stays, and stays refused.
  EXPECT_EQ(message.size(), Unread());
  EXPECT_EQ(ExtractResult::TooLong, Extract());
}

// The size counts its own four bytes, so a smaller value cannot describe a message. The four bytes
// behind the word do not change the answer.
TEST_F(FramingTest, SizeWordBelowFourIsRefused) {
  for (uint32_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    Attach(1024);
    const uint8_t word[8] = {static_cast<uint8_t>(n), 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    Read(word, sizeof word);
    EXPECT_EQ(ExtractResult::TooShort, Extract());
    EXPECT_EQ(ExtractResult::TooShort, Extract());
  }
}

// A full buffer normally grows when a message is incomplete. With a refused size word at its start
// it must neither grow nor drop bytes, however often it is asked.
TEST_F(FramingTest, RefusalInAFullBufferLeavesTheBufferAsItIs) {
  Attach(1024);
  Bytes stream(2048, 0xEE);
  stream[0] = 2;
  stream[1] = stream[2] = stream[3] = 0;
  ASSERT_EQ(2048u, Read(stream));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ExtractResult::TooShort, Extract());
    EXPECT_EQ(2048u, framing_.receive_capacity());
    EXPECT_EQ(2048u, Unread());
  }
}

// The size is judged only once all four bytes are there. Three bytes of 0xFF could still be the
// start of anything; the fourth makes the value 0xFFFFFFFF and settles it.
TEST_F(FramingTest, FewerThanFourBytesNeedMoreWhateverTheyHold) {
  Attach(1024);
  const uint8_t bytes[3] = {0xFF, 0xFF, 0xFF};  // would be far above the maximum
  for (size_t i = 0; i < sizeof bytes; ++i) {
    Read(bytes + i, 1);
    EXPECT_EQ(ExtractResult::NeedMore, Extract()) << i;
  }
  const uint8_t last = 0xFF;
  Read(&last, 1);
  EXPECT_EQ(ExtractResult::TooLong, Extract());
}

// The buffer grows by 2048 each time a take finds it full, not at once to the announced 5000. The
// reads are thus 2048, 2048 and 904 bytes, and the capacity goes from 2048 through 4096 to 6144.
TEST_F(FramingTest, MessageLargerThanTheBufferGrowsItInSteps) {
  Attach(8192);
  const Bytes message = MakeMessage(5000, 5);
  ASSERT_EQ(2048u, Read(message));  // the first read fills the buffer
  // This take makes the room; without it the tail would stay empty and the next read would
  // transfer nothing.
  EXPECT_EQ(ExtractResult::NeedMore, Extract());
  EXPECT_EQ(4096u, framing_.receive_capacity());
  EXPECT_EQ(2048u, framing_.FreeTailLength());
  EXPECT_EQ(2048u, Unread());

  ASSERT_EQ(2048u, Read(message, 2048));
  EXPECT_EQ(ExtractResult::NeedMore, Extract());
  EXPECT_EQ(6144u, framing_.receive_capacity());
  EXPECT_EQ(4096u, Unread());

  ASSERT_EQ(904u, Read(message, 4096));
  Bytes got;
  ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
  EXPECT_EQ(message, got);
  EXPECT_TRUE(Empty());
  EXPECT_EQ(6144u, framing_.receive_capacity());  // never shrinks
}

// The two messages have 2100 bytes together, more than the buffer, so the second fits without
// growth only because the first one's space is used again. After the first take 1148 or 100 bytes
// are left, with 52 or 1100 still to come.
TEST_F(FramingTest, WhatATakeLeavesMovesToTheStartForTheNextRead) {
  // Whether the read filled the buffer or not, the next read gets all the
  // room behind the part of a message that is left.
  struct Case {
    const char* name;
    size_t first_read;
  };
  for (const Case& k : {Case{"buffer full", 2048}, Case{"buffer not full", 1000}}) {
    SCOPED_TRACE(k.name);
    Attach(1024 * 4);
    const Bytes first = MakeMessage(900, 6), second = MakeMessage(1200, 7);
    const Bytes stream = Concat({first, second});
    ASSERT_EQ(k.first_read, Read(stream, 0, k.first_read));
    Bytes got;
    ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
    EXPECT_EQ(first, got);
    const size_t left = k.first_read - first.size();
    EXPECT_EQ(left, Unread());
    EXPECT_EQ(0, memcmp(framing_.receive_start(), second.data(), left));
    EXPECT_EQ(2048u - left, framing_.FreeTailLength());
    // The leftover no longer fills the buffer, so this take has no reason to grow it; the capacity
    // at the end confirms that.
    EXPECT_EQ(ExtractResult::NeedMore, Extract());

    ASSERT_EQ(second.size() - left, Read(stream, k.first_read));
    ASSERT_EQ(ExtractResult::MessageReady, Extract(&got));
    EXPECT_EQ(second, got);
    EXPECT_TRUE(Empty());
    EXPECT_EQ(2048u, framing_.receive_capacity());
  }
}

// Each take yields a separate record, even while an earlier one is still held. The taker owns a
// reference to it and has to release it, independently of the framing.
TEST_F(FramingTest, TakenMessagesBelongToTheTakerAlone) {
  Attach(1024);
  const Bytes a = MakeMessage(100, 1), b = MakeMessage(50, 2);
  Read(a);
  MessageRecord* first = nullptr;
  MessageRecord* second = nullptr;
  ASSERT_EQ(ExtractResult::MessageReady, framing_.TakeMessages(&first));
  Read(b);
  ASSERT_EQ(ExtractResult::MessageReady, framing_.TakeMessages(&second));
  ASSERT_NE(first, second);
  MessageRecord* untouched = nullptr;
  EXPECT_EQ(ExtractResult::NeedMore, framing_.TakeMessages(&untouched));
  EXPECT_EQ(nullptr, untouched);
  // Further reads and the framing's end leave taken messages as they were.
  Read(MakeMessage(300, 3));
  EXPECT_EQ(ExtractResult::MessageReady, Extract());
  framing_.FreeResources();
  // With a single message inside, the record's bytes are exactly that message, size word included.
  EXPECT_EQ(a, Bytes(first->data(), first->data() + first->length()));
  EXPECT_EQ(b, Bytes(second->data(), second->data() + second->length()));
  first->Release();
  second->Release();
}

TEST_F(FramingTest, RefusalIsAnsweredWithoutReadingTheSizeWordAgain) {
  for (uint32_t refused : {2u, 1025u}) {
    SCOPED_TRACE(refused);
    Attach(1024);
    const Bytes word = MakeSizeWordMessage(refused);
    Read(word);
    const ExtractResult refusal = refused < 4 ? ExtractResult::TooShort : ExtractResult::TooLong;
    EXPECT_EQ(refusal, Extract());
    // Whatever the buffer holds afterwards, the refusal stands.
    const Bytes good = MakeMessage(8, 9);
    // Overwrites the refused word in place with the size 8. Together with the four bytes read
    // next, the buffer then holds a perfectly good message, so a refusal can only come from a
    // remembered verdict.
    memcpy(framing_.receive_start(), good.data(), 4);
    Read(good, 4);
    EXPECT_EQ(refusal, Extract());
    // Only a reset, the start of a fresh channel, forgets it.
    framing_.Reset();
    Read(good);
    EXPECT_EQ(ExtractResult::MessageReady, Extract());
  }
}

// A reset empties the buffer but keeps it, so all 2048 bytes are free again. FreeResources gives
// the buffer up, and the free tail then has length 0.
TEST_F(FramingTest, ResetDropsBufferedBytes) {
  Attach(1024);
  Read(MakeMessage(300, 1), 0, 100);
  EXPECT_EQ(ExtractResult::NeedMore, Extract());
  framing_.Reset();
  EXPECT_TRUE(Empty());
  EXPECT_EQ(2048u, framing_.FreeTailLength());
  framing_.FreeResources();
  EXPECT_EQ(0u, framing_.FreeTailLength());
}

// The attached maximum of 0x200000 would allow this size, but the fixed ceiling is lower and wins.
// The word alone is enough for the refusal, before any of the body arrives and before the buffer
// grows.
TEST_F(FramingTest, SizeWordAboveTheCeilingIsRefusedEvenBelowTheMaximum) {
  Attach(0x200000);
  const uint8_t word[4] = {0x01, 0x00, 0x10, 0x00};  // 0x100001
  Read(word, sizeof word);
  EXPECT_EQ(ExtractResult::TooLong, Extract());
  EXPECT_EQ(2048u, framing_.receive_capacity());
}

// Growth must end exactly at the ceiling, not a step before or after it. Each read fills one step,
// so the number of reads is the ceiling divided by the step.
TEST_F(FramingTest, MessageOfExactlyTheCeilingComesOutWhole) {
  Attach(0x200000);
  const Bytes message = MakeMessage(kReceiveCeiling, 8);
  size_t sent = 0;
  uint32_t reads = 0;
  ExtractResult result = ExtractResult::NeedMore;
  Bytes got;
  while (sent < message.size()) {
    // Without room Read would take 0 bytes and this loop would never end, so a missing growth step
    // stops the test here.
    ASSERT_GT(framing_.FreeTailLength(), 0u) << "no room for the next read at " << sent;
    sent += Read(message, sent);
    ++reads;
    result = Extract(&got);
    if (sent < message.size()) {
      ASSERT_EQ(ExtractResult::NeedMore, result) << sent;
    }
  }
  ASSERT_EQ(ExtractResult::MessageReady, result);
  EXPECT_EQ(message, got);
  EXPECT_EQ(kReceiveCeiling, framing_.receive_capacity());
  EXPECT_EQ(kReceiveCeiling / kReceiveGrowStep, reads);
  EXPECT_TRUE(Empty());
}

}  // namespace
}  // namespace halyard
