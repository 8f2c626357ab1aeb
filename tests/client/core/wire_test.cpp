/*
 * Checks, byte for byte, the messages that the Write builders lay out in a buffer supplied by the
 * caller, and the readers that decode received records. A test sizes a zero-filled Room with the
 * message's own size function, may store a send id with PutSendId, runs the builder, and compares
 * the bytes with hex text or with words read back through GetU32. Messages with one string field
 * share a table, so the same loops test their length limits and null handling. The reader tests
 * also feed in short or differently labelled records and expect a refusal.
 */
#include "client/core/wire.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace halyard {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns hex text into bytes, one per group of digits. The groups need spaces between them: strtoul
// takes as many digits as it finds, so "28 01" gives 0x28 and 0x01, while "2801" would give the
// single value 0x2801, cut to 0x01.
Bytes Hex(const char* text) {
  Bytes out;
  char* end = nullptr;
  for (const char* p = text; *p != '\0'; p = end) {
    const unsigned long v = strtoul(p, &end, 16);
    // strtoul leaves end at p when it finds no number, as with trailing spaces; without this exit
    // the loop would stay at the same place for good.
    if (end == p) break;
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// The client only writes floats (a Text's duration); reading one back is the
// test's own business.
float GetF32(const uint8_t* p) {
  const uint32_t bits = GetU32(p);
  float v;
  // memcpy takes over the bit pattern without breaking the aliasing rules: 0x40A00000 becomes
  // 5.0f.
  memcpy(&v, &bits, sizeof v);
  return v;
}

// The two vectors must be different objects, since insert may not take its range from the vector
// it grows.
void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }
void AppendZeros(Bytes* out, size_t n) { out->insert(out->end(), n, 0); }

// A zero-filled room as the outgoing buffer provides it, with guard bytes after
// it that no builder may touch.
class Room {
 public:
  // The guard is 0xCC rather than zero, so that a builder zeroing past its end is noticed as well.
  explicit Room(uint32_t size) : size_(size), bytes_(size + kGuard, 0) { memset(bytes_.data() + size, 0xCC, kGuard); }
  uint8_t* data() { return bytes_.data(); }
  Bytes message() const { return Bytes(bytes_.begin(), bytes_.begin() + size_); }
  bool GuardIntact() const {
    for (size_t i = size_; i < bytes_.size(); ++i) {
      if (bytes_[i] != 0xCC) return false;
    }
    return true;
  }

 private:
  // An overrun of up to 16 bytes still lands in memory the vector owns, where GuardIntact can find
  // it.
  static constexpr size_t kGuard = 16;
  uint32_t size_;
  Bytes bytes_;
};

TEST(WireMessages, OpenWithBrindlewaveAndSendIdOne) {
  Room room(OpenMessageSize());
  PutSendId(room.data(), 1);
  ASSERT_EQ(kOk, WriteOpenMessage(room.data(), "Brindlewave"));

  Bytes expected = Hex("28 01 00 00 0b 00 00 00 01 00 00 f0 01 00 00 00");
  const char name[] = "Brindlewave";
  expected.insert(expected.end(), name, name + 11);
  // The name takes bytes 16 to 26, so bytes 27 to 271 are zero: 245 of them, up to the end of the
  // 256-byte field. The 24 bytes after them bring the total to 296.
  AppendZeros(&expected, 271 - 27 + 1);
  Append(&expected, Hex("00 00 00 00 00 44 33 50 01 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00"));
  ASSERT_EQ(296u, expected.size());
  EXPECT_EQ(expected, room.message());
  EXPECT_TRUE(room.GuardIntact());
}

TEST(WireMessages, MapClientEventForVor1Set) {
  Room room(MapClientEventMessageSize());
  PutSendId(room.data(), 2);
  ASSERT_EQ(kOk, WriteMapClientEventMessage(room.data(), 5, "VOR1_SET"));

  Bytes expected = Hex("14 01 00 00 0b 00 00 00 04 00 00 f0 02 00 00 00 05 00 00 00");
  const char name[] = "VOR1_SET";
  expected.insert(expected.end(), name, name + 8);
  // 8 name bytes and 248 zeros fill the 256-byte field, which starts at offset 20 behind the event
  // id.
  AppendZeros(&expected, 248);
  ASSERT_EQ(276u, expected.size());
  EXPECT_EQ(expected, room.message());
  EXPECT_TRUE(room.GuardIntact());
}

TEST(WireMessages, TransmitCopiesTheFiveWordsInOrder) {
  Room room(TransmitMessageSize());
  PutSendId(room.data(), 3);
  ASSERT_EQ(kOk, WriteTransmitMessage(room.data(), 0, 5, 270, 1, 0x10));
  // 0x24 is 36 bytes: four header words and five arguments. 270 is 0x10E, so its word reads 0e 01
  // 00 00, lowest byte first.
  EXPECT_EQ(Hex("24 00 00 00 0b 00 00 00 05 00 00 f0 03 00 00 00 00 00 00 00 05 00 00 00"
                " 0e 01 00 00 01 00 00 00 10 00 00 00"),
            room.message());
  EXPECT_TRUE(room.GuardIntact());

  // Every bit of every word goes through unchanged.
  Room all(TransmitMessageSize());
  // No send id is stored, as the checks start at offset 16. The five values differ, so two swapped
  // words would show.
  ASSERT_EQ(kOk, WriteTransmitMessage(all.data(), 0xFFFFFFFFu, 0x80000001u, 0x01020304u, 0xA5A5A5A5u, 0xDEADBEEFu));
  const Bytes m = all.message();
  EXPECT_EQ(0xFFFFFFFFu, GetU32(&m[16]));
  EXPECT_EQ(0x80000001u, GetU32(&m[20]));
  EXPECT_EQ(0x01020304u, GetU32(&m[24]));
  EXPECT_EQ(0xA5A5A5A5u, GetU32(&m[28]));
  EXPECT_EQ(0xDEADBEEFu, GetU32(&m[32]));
}

TEST(WireMessages, TextOfAnEmptyFrontEndText) {
  const char text[] = "";
  // The text size counts the terminator here, so the message is 32 + 1 = 33 bytes (0x21) and ends
  // in a single zero byte.
  Room room(TextMessageSize(1));
  PutSendId(room.data(), 4);
  ASSERT_EQ(kOk, WriteTextMessage(room.data(), 0x101, 5.0f, 0, 1, text));
  EXPECT_EQ(Hex("21 00 00 00 0b 00 00 00 40 00 00 f0 04 00 00 00 01 01 00 00 00 00 a0 40"
                " 00 00 00 00 01 00 00 00 00"),
            room.message());
  EXPECT_TRUE(room.GuardIntact());
}

TEST(WireMessages, TextOfSizeZeroIsTheBareHeaderAndFields) {
  Room room(TextMessageSize(0));
  ASSERT_EQ(32u, TextMessageSize(0));
  // A null text is accepted because the size is 0; with a size of 3 the same pointer is refused in
  // TextSizeLimits.
  EXPECT_EQ(kOk, WriteTextMessage(room.data(), 0x101, 5.0f, 7, 0, nullptr));
  const Bytes m = room.message();
  EXPECT_EQ(32u, GetU32(&m[0]));
  EXPECT_EQ(7u, GetU32(&m[24]));
  EXPECT_EQ(0u, GetU32(&m[28]));
  EXPECT_TRUE(room.GuardIntact());
}

TEST(WireMessages, TextBytesAreCopiedAsGiven) {
  // No terminator is required or added, and zero bytes inside pass through.
  const uint8_t text[] = {'a', 0, 'b', 0xFF, 'c'};
  Room room(TextMessageSize(sizeof text));
  // The zero at index 1 would cut a string copy short, so this holds the builder to the given
  // size: 32 + 5 = 37 bytes.
  ASSERT_EQ(kOk, WriteTextMessage(room.data(), 1, -2.5f, 9, sizeof text, text));
  const Bytes m = room.message();
  ASSERT_EQ(37u, m.size());
  EXPECT_EQ(37u, GetU32(&m[0]));
  EXPECT_EQ(-2.5f, GetF32(&m[20]));
  EXPECT_EQ(5u, GetU32(&m[28]));
  EXPECT_EQ(Bytes(text, text + sizeof text), Bytes(m.begin() + 32, m.end()));
  EXPECT_TRUE(room.GuardIntact());
}

TEST(WireMessages, TextSizeLimits) {
  // The size is the text size plus 32. From a text size of 0xFFFFFFE0 on, that sum would wrap to 0
  // or a little more in 32 bits, which a small room could satisfy.
  EXPECT_EQ(41088u, TextMessageSize(41056));
  EXPECT_EQ(0xFFFFFFFFu, TextMessageSize(kMaxTextSize));
  // A text size that would wrap the size word around gives a size no room has.
  EXPECT_EQ(0xFFFFFFFFu, TextMessageSize(kMaxTextSize + 1));
  EXPECT_EQ(0xFFFFFFFFu, TextMessageSize(0xFFFFFFFFu));

  uint8_t room[32] = {};
  const char text[] = "x";
  // The sizes claimed here exceed both the two bytes of text and the room, so the refusal has to
  // come before any copying. The loop below checks that the header was not written either.
  EXPECT_EQ(kInvalidArg, WriteTextMessage(room, 0x101, 5.0f, 0, kMaxTextSize + 1, text));
  EXPECT_EQ(kInvalidArg, WriteTextMessage(room, 0x101, 5.0f, 0, 3, nullptr));
  for (uint8_t b : room) EXPECT_EQ(0, b);
}

// The four messages with one string field: header, then the field.
struct StringMessage {
  const char* name;
  uint32_t size;
  MessageType type;
  // 16 when the string follows the header directly, 20 when a 32-bit id stands between them.
  uint32_t field_offset;
  // Field width including the terminator. Offset plus width equals the size, except for Open,
  // where 16 + 256 = 272 and 24 more bytes follow.
  uint32_t width;
  // Gives the builders one signature; lambdas without captures convert to this pointer. Those for
  // messages with an id pass 0x11223344, which ExpectHeader looks for.
  Status (*write)(uint8_t* room, const char* text);
};

const StringMessage kStringMessages[] = {
    {"Open", 296, MessageType::Open, 16, 256, [](uint8_t* r, const char* t) { return WriteOpenMessage(r, t); }},
    {"MapClientEventToSimEvent", 276, MessageType::MapClientEventToSimEvent, 20, 256,
     [](uint8_t* r, const char* t) { return WriteMapClientEventMessage(r, 0x11223344u, t); }},
    {"SubscribeToSystemEvent", 276, MessageType::SubscribeToSystemEvent, 20, 256,
     [](uint8_t* r, const char* t) { return WriteSubscribeMessage(r, 0x11223344u, t); }},
    {"FlightLoad", 276, MessageType::FlightLoad, 16, 260,
     [](uint8_t* r, const char* t) { return WriteFlightLoadMessage(r, t); }},
    {"FlightPlanLoad", 276, MessageType::FlightPlanLoad, 16, 260,
     [](uint8_t* r, const char* t) { return WriteFlightPlanLoadMessage(r, t); }},
};

// Checks the header words except the send id at offset 12, which not every caller sets.
void ExpectHeader(const Bytes& m, const StringMessage& c) {
  EXPECT_EQ(c.size, GetU32(&m[0]));
  EXPECT_EQ(11u, GetU32(&m[4]));
  EXPECT_EQ(static_cast<uint32_t>(c.type), GetU32(&m[8]));
  if (c.field_offset == 20) {
    EXPECT_EQ(0x11223344u, GetU32(&m[16]));
  }
}

TEST(WireMessages, StringOfWidthMinusOneFillsTheField) {
  for (const StringMessage& c : kStringMessages) {
    SCOPED_TRACE(c.name);
    Room room(c.size);
    PutSendId(room.data(), 0xCAFEF00Du);
    // The longest text that fits: 255 characters in a field of 256, or 259 in one of 260, leaving
    // one byte for the terminator.
    const std::string text(c.width - 1, 'N');
    ASSERT_EQ(kOk, c.write(room.data(), text.c_str()));
    const Bytes m = room.message();
    ExpectHeader(m, c);
    EXPECT_EQ(0xCAFEF00Du, GetU32(&m[12]));  // the send id is the connection's, left alone
    EXPECT_EQ(text, std::string(m.begin() + c.field_offset, m.begin() + c.field_offset + c.width - 1));
    EXPECT_EQ(0, m[c.field_offset + c.width - 1]);
    EXPECT_TRUE(room.GuardIntact());
  }
}

TEST(WireMessages, StringOfFieldWidthIsRefused) {
  for (const StringMessage& c : kStringMessages) {
    SCOPED_TRACE(c.name);
    // A text of exactly the field width is the nearest failing case, because its terminator no
    // longer fits.
    for (uint32_t length : {c.width, c.width + 1, c.width + 100}) {
      Room room(c.size);
      const std::string text(length, 'N');
      EXPECT_EQ(kInsufficientBuffer, c.write(room.data(), text.c_str())) << length;
      // Whatever was written stays inside the room; the caller abandons it.
      EXPECT_TRUE(room.GuardIntact());
    }
  }
}

TEST(WireMessages, NullStringLeavesTheFieldZero) {
  for (const StringMessage& c : kStringMessages) {
    SCOPED_TRACE(c.name);
    Room room(c.size);
    ASSERT_EQ(kOk, c.write(room.data(), nullptr));
    const Bytes m = room.message();
    ExpectHeader(m, c);
    // The whole field is compared, so a null string gives the same zero bytes that the room
    // started with.
    EXPECT_EQ(Bytes(c.width, 0), Bytes(m.begin() + c.field_offset, m.begin() + c.field_offset + c.width));
    EXPECT_TRUE(room.GuardIntact());
  }
}

TEST(WireMessages, SubscribeToSim) {
  Room room(SubscribeMessageSize());
  PutSendId(room.data(), 2);
  ASSERT_EQ(kOk, WriteSubscribeMessage(room.data(), 0, "sim"));
  Bytes expected = Hex("14 01 00 00 0b 00 00 00 17 00 00 f0 02 00 00 00 00 00 00 00 73 69 6d");
  // "sim" and 253 zeros make up the 256-byte field, for 276 bytes in total.
  AppendZeros(&expected, 253);
  EXPECT_EQ(expected, room.message());
}

TEST(WireMessages, FlightLoadPathBytesUnchanged) {
  // Each \xE9 escape ends where it should because neither 't' nor the space is a hex digit. Bytes
  // above 0x7F show that the path is not converted to another encoding.
  const char path[] = "C:\\Flights\\\xE9t\xE9 1.FLT";
  Room room(FlightLoadMessageSize());
  ASSERT_EQ(kOk, WriteFlightLoadMessage(room.data(), path));
  const Bytes m = room.message();
  EXPECT_EQ(0xF000003Du, GetU32(&m[8]));
  // sizeof path counts the terminator, so 21 bytes are compared here and the remaining 260 - 21 =
  // 239 must be zero.
  EXPECT_EQ(Bytes(path, path + sizeof path), Bytes(m.begin() + 16, m.begin() + 16 + sizeof path));
  EXPECT_EQ(Bytes(260 - sizeof path, 0), Bytes(m.begin() + 16 + sizeof path, m.end()));
}

TEST(RecvRecords, HeaderNeedsTwelveBytes) {
  const Bytes quit = Hex("0c 00 00 00 05 00 00 00 03 00 00 00");
  RecvHeader header{};
  ASSERT_TRUE(ReadRecvHeader(quit.data(), 12, &header));
  EXPECT_EQ(12u, header.size);
  EXPECT_EQ(5u, header.version);
  EXPECT_EQ(kRecordIdQuit, header.record_id);
  // Starts with recognisable values to show that a refused read leaves the caller's size as it
  // was.
  RecvHeader untouched{1, 2, 3};
  EXPECT_FALSE(ReadRecvHeader(quit.data(), 11, &untouched));
  EXPECT_EQ(1u, untouched.size);
  EXPECT_FALSE(ReadRecvHeader(nullptr, 12, &untouched));
}

TEST(RecvRecords, EventNeedsTwentyFourBytesAndRecordIdFour) {
  // Twelve header bytes, then group id, event id and data, 4 bytes each: 24 (0x18) in total.
  Bytes event = Hex("18 00 00 00 05 00 00 00 04 00 00 00 ff ff ff ff 00 00 00 00 01 00 00 00");
  RecvEvent e{};
  ASSERT_TRUE(ReadRecvEvent(event.data(), 24, &e));
  EXPECT_EQ(24u, e.header.size);
  EXPECT_EQ(kRecordIdEvent, e.header.record_id);
  EXPECT_EQ(0xFFFFFFFFu, e.group_id);
  EXPECT_EQ(0u, e.event_id);
  EXPECT_EQ(1u, e.data);

  EXPECT_FALSE(ReadRecvEvent(event.data(), 23, &e));
  // Byte 8 is the lowest byte of the record id. Changing 4 to 3 keeps the length valid, so the
  // refusal can come from the id alone.
  event[8] = 3;
  EXPECT_FALSE(ReadRecvEvent(event.data(), 24, &e));
}

}  // namespace
}  // namespace halyard
