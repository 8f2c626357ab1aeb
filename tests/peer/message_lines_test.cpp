// The peer writes one decoded line per client message: every field, strings
// escaped to ASCII, and the exact bytes in hex.
#include <string.h>

#include "peer_test_base.h"

namespace peer_test {
namespace {

// ExpectLine compares expected values with this marker by content, not by address, so no case can
// use this text as a real expected value.
constexpr char kAbsent[] = "<absent>";

struct MessageCase {
  const char* label;
  Bytes bytes;
  Fields expected;       // kAbsent: the key must not be there
  std::string fragment;  // must appear verbatim in the raw line, if set
};

// The message is taken by value, so a case can alter one word of a freshly built message within
// its own initializer. Offsets count bytes from the start of the message: 0 is the size word, 8
// the type code and, in a Text message, 28 the text size.
Bytes WithWord(Bytes b, size_t offset, uint32_t v) {
  PutWord(&b, offset, v);
  return b;
}

// The order of the cases is the order of sending, and the test pairs log line i with case i. Each
// case must also carry its true byte count in its first word, broken cases included, because all
// of them travel in one stream that is cut by those words. Send ids run from 1 to 15 in the same
// order, so a wrong line is easy to trace back.
std::vector<MessageCase> Cases() {
  std::vector<MessageCase> cases;
  // 296 is a 16-byte header, a 256-byte name and six trailer words of 4 bytes each. The trailer is
  // logged in decimal: 1345537024 is 0x50334400.
  cases.push_back({"Open",
                   OpenMessage(1, "Brindlewave"),
                   {{"type", "Open"},
                    {"type_code", "0xF0000001"},
                    {"size", "296"},
                    {"version", "11"},
                    {"send_id", "1"},
                    {"client_name", "Brindlewave"},
                    {"trailer", "[0,1345537024,1,4,0,0]"}},
                   ""});
  // 276 is the 16-byte header, a 4-byte event id and a name field of 256 bytes, which is sent in
  // full however short the name is.
  cases.push_back({"Map",
                   EventNameMessage(kMapClientEventToSimEvent, 2, 5, "VOR1_SET"),
                   {{"type", "MapClientEventToSimEvent"},
                    {"type_code", "0xF0000004"},
                    {"size", "276"},
                    {"send_id", "2"},
                    {"event_id", "5"},
                    {"event_name", "VOR1_SET"}},
                   ""});
  // 36 is the header plus five words: object, event, data, group and flags. Only the type code is
  // logged in hex, so flags 0x10 is expected as 16.
  cases.push_back({"Transmit",
                   TransmitMessage(3, 0, 5, 270, 1, 0x10),
                   {{"type", "TransmitClientEvent"},
                    {"type_code", "0xF0000005"},
                    {"size", "36"},
                    {"send_id", "3"},
                    {"object_id", "0"},
                    {"event_id", "5"},
                    {"data", "270"},
                    {"group_id", "1"},
                    {"flags", "16"}},
                   ""});
  // The layout is that of the Map message, but the name is logged under a key of its own. An event
  // id of 0 is a real value and must still be written.
  cases.push_back({"Subscribe",
                   EventNameMessage(kSubscribeToSystemEvent, 4, 0, "sim"),
                   {{"type", "SubscribeToSystemEvent"},
                    {"type_code", "0xF0000017"},
                    {"send_id", "4"},
                    {"event_id", "0"},
                    {"system_event_name", "sim"}},
                   ""});
  // File names have a field of 260 bytes and no event id before it, so the total is again 276. The
  // expected field has single backslashes because it is the unescaped value; the fragment shows
  // them doubled, as they stand in the log.
  cases.push_back({"FlightLoad",
                   FileNameMessage(kFlightLoad, 5, "C:\\Flights\\My Flight.flt"),
                   {{"type", "FlightLoad"},
                    {"type_code", "0xF000003D"},
                    {"size", "276"},
                    {"file_name", "C:\\Flights\\My Flight.flt"}},
                   "\"file_name\":\"C:\\\\Flights\\\\My Flight.flt\""});
  cases.push_back({"FlightPlanLoad escaped",
                   FileNameMessage(kFlightPlanLoad, 6, "C:\\caf\xE9 \"x\".pln"),
                   {{"type", "FlightPlanLoad"}, {"type_code", "0xF000003F"}, {"file_name", "C:\\caf\xE9 \"x\".pln"}},
                   "\"file_name\":\"C:\\\\caf\\u00e9 \\\"x\\\".pln\""});
  // The zero byte is appended separately because building a std::string from a literal stops at
  // the first one. Text is measured by its size word, not by a terminator, so this byte counts: 25
  // characters and the zero give 26, and with the 32-byte head the message has 58 bytes.
  const std::string text = std::string("Tuning COM 1 to 118.30...") + '\0';
  cases.push_back({"Text",
                   TextMessage(7, 0x101, 5.0f, 0, BytesOf(text)),
                   {{"type", "Text"},
                    {"type_code", "0xF0000040"},
                    {"size", "58"},
                    {"text_type", "257"},
                    {"duration", "5.0"},
                    {"event_id", "0"},
                    {"text_size", "26"},
                    {"text", text}},
                   "\"text\":\"Tuning COM 1 to 118.30...\\u0000\""});
  cases.push_back({"Text control and high bytes",
                   TextMessage(8, 2, 0.25f, 9, BytesOf("a\nb\x01\x7f\xff")),
                   {{"text_type", "2"}, {"duration", "0.25"}, {"event_id", "9"}, {"text_size", "6"}},
                   "\"text\":\"a\\u000ab\\u0001\\u007f\\u00ff\""});
  // A message that is nothing but its 32-byte head is valid: the text is empty and no error may be
  // logged.
  cases.push_back({"Text empty",
                   TextMessage(9, 0x101, 5.0f, 0, Bytes()),
                   {{"type", "Text"}, {"size", "32"}, {"text_size", "0"}, {"text", ""}, {"error", kAbsent}},
                   ""});
  // Only the four header words get real values; the last 4 bytes stay 0xAB. For a type it does not
  // know, the peer may log the header but must not read those bytes as an event id.
  Bytes unknown(20, 0xAB);
  PutWord(&unknown, 0, 20);
  PutWord(&unknown, 4, 11);
  PutWord(&unknown, 8, 0xF0000099u);
  PutWord(&unknown, 12, 10);
  cases.push_back(
      {"unknown type",
       unknown,
       {{"type", "unknown"}, {"type_code", "0xF0000099"}, {"size", "20"}, {"send_id", "10"}, {"event_id", kAbsent}},
       ""});
  // The size word is rewritten together with the length. If it still said 276, the peer would take
  // the following messages as the rest of this one, and every later case would be out of step.
  Bytes short_map = EventNameMessage(kMapClientEventToSimEvent, 11, 5, "X");
  short_map.resize(40);
  PutWord(&short_map, 0, 40);
  cases.push_back({"Map of the wrong size",
                   short_map,
                   {{"type", "MapClientEventToSimEvent"},
                    {"size", "40"},
                    {"event_id", kAbsent},
                    {"error", "size 40 does not match the 276 bytes of this type"}},
                   ""});
  // The name field covers bytes 20 to 275, so the fill leaves no room for a terminator. The whole
  // field of 256 characters is then the name, and the flag says so.
  Bytes unterminated = EventNameMessage(kMapClientEventToSimEvent, 12, 6, "");
  memset(unterminated.data() + 20, 'A', 256);
  cases.push_back({"unterminated name",
                   unterminated,
                   {{"event_name", std::string(256, 'A')}, {"event_name_unterminated", "true"}},
                   ""});
  // The letters of "sim" take bytes 20 to 22 and the terminator byte 23, so byte 100 lies in the
  // unused rest of the field. It must not change the name, only raise the flag.
  Bytes tail = EventNameMessage(kSubscribeToSystemEvent, 13, 0, "sim");
  tail[100] = 0x55;
  cases.push_back({"garbage after the terminator",
                   tail,
                   {{"system_event_name", "sim"}, {"system_event_name_tail_nonzero", "true"}},
                   ""});
  // Only the inner text size is wrong; the outer size word still says 35, so the stream stays in
  // step. The text is cut to the 3 bytes that came.
  cases.push_back(
      {"Text size larger than the bytes",
       WithWord(TextMessage(14, 1, 1.0f, 0, BytesOf("abc")), 28, 10),
       {{"text_size", "10"}, {"text", "abc"}, {"error", "text size 10 does not match the 3 bytes after the head"}},
       ""});
  // Here the stated size is the smaller one and limits the text to "ab". With the case above, the
  // text has the lesser of the stated and the present length.
  cases.push_back(
      {"Text size smaller than the bytes",
       WithWord(TextMessage(15, 1, 1.0f, 0, BytesOf("abcd")), 28, 2),
       {{"text_size", "2"}, {"text", "ab"}, {"error", "text size 2 does not match the 4 bytes after the head"}},
       ""});
  return cases;
}

// Keys that a case does not list go unchecked, but the hex is compared for every case. Fragments
// are looked up in the raw log because the parsed fields no longer show how a value was escaped.
void ExpectLine(const Fields& line, const MessageCase& c, const std::string& raw_log) {
  SCOPED_TRACE(c.label);
  EXPECT_EQ(Field(line, "event"), "message");
  EXPECT_EQ(Field(line, "hex"), Hex(c.bytes));
  for (const auto& kv : c.expected) {
    if (kv.second == kAbsent) {
      EXPECT_EQ(line.count(kv.first), 0u) << kv.first;
    } else {
      EXPECT_EQ(Field(line, kv.first), kv.second) << kv.first;
    }
  }
  if (!c.fragment.empty()) {
    EXPECT_NE(raw_log.find(c.fragment), std::string::npos) << c.fragment;
  }
}

// The test's own encoder against byte sequences fixed by the protocol, so the
// field checks below rest on correct messages.
TEST(ClientMessagesTest, MatchKnownByteSequences) {
  // Words are little-endian: the size 296 is 0x128 and starts the message as 28 01 00 00. The
  // second slice begins at 272, after the 16-byte header and the 256-byte name, and so holds just
  // the trailer.
  const Bytes open = OpenMessage(1, "Brindlewave");
  EXPECT_EQ(Hex(Bytes(open.begin(), open.begin() + 16)), "280100000b000000010000f001000000");
  EXPECT_EQ(Hex(Bytes(open.begin() + 272, open.end())), "000000000044335001000000040000000000000000000000");
  const Bytes map = EventNameMessage(kMapClientEventToSimEvent, 2, 5, "VOR1_SET");
  EXPECT_EQ(Hex(Bytes(map.begin(), map.begin() + 28)), "140100000b000000040000f00200000005000000564f52315f534554");
  EXPECT_EQ(Hex(TransmitMessage(3, 0, 5, 270, 1, 0x10)),
            "240000000b000000050000f00300000000000000050000000e0100000100000010000000");
  // One zero byte of text after the 32-byte head gives 33. Bytes 20 to 23 hold the duration as a
  // float: 5.0 is 0x40A00000, stored low byte first.
  const Bytes text = TextMessage(4, 0x101, 5.0f, 0, Bytes(1, 0));
  EXPECT_EQ(text.size(), 33u);
  EXPECT_EQ(Hex(Bytes(text.begin() + 20, text.begin() + 24)), "0000a040");
}

class MessageLinesTest : public PeerTest {};

TEST_F(MessageLinesTest, EveryMessageTypeIsDecodedWithItsExactBytes) {
  StartPeer();
  const std::vector<MessageCase> cases = Cases();
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  // All in one write: the peer must cut them apart by their size words.
  Bytes all;
  for (const MessageCase& c : cases) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
  ASSERT_TRUE(client->Send(all));
  ASSERT_TRUE(peer_.WaitForEvents("message", cases.size(), 10000)) << peer_.RawLog();
  const std::vector<Fields> lines = MessagesOf("1");
  // This must stop the test on a mismatch, since the loop below indexes the lines by case number.
  ASSERT_EQ(lines.size(), cases.size());
  const std::string raw = peer_.RawLog();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Field(lines[i], "transport"), "pipe");
    ExpectLine(lines[i], cases[i], raw);
  }
  // Every line of the log is plain ASCII.
  for (unsigned char ch : raw) {
    EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << static_cast<int>(ch);
  }
}

TEST_F(MessageLinesTest, MessageSplitOverWritesIsDecodedOnce) {
  StartPeer();
  std::unique_ptr<RawClient> client = Connect("pipe");
  ASSERT_NE(client, nullptr);
  const Bytes open = OpenMessage(1, "Brindlewave");
  // The pieces are 3, 14, 183 and 96 bytes long. The first ends inside the 4-byte size word, the
  // second one byte past the header and the third inside the name, so the peer has to keep partial
  // input at each stage.
  const size_t cuts[] = {0, 3, 17, 200, open.size()};
  for (size_t i = 0; i + 1 < sizeof cuts / sizeof cuts[0]; ++i) {
    ASSERT_TRUE(client->Send(
        Bytes(open.begin() + static_cast<ptrdiff_t>(cuts[i]), open.begin() + static_cast<ptrdiff_t>(cuts[i + 1]))));
    // The pause gives the peer time to read each piece by itself; without it the writes could
    // arrive joined.
    Sleep(30);
  }
  ASSERT_TRUE(peer_.WaitForEvents("message", 1, 10000));
  // The wait above ends with the first message line. This one leaves time for a surplus line to
  // show up before the count is checked.
  Sleep(100);
  const std::vector<Fields> lines = peer_.Events("message");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Field(lines[0], "hex"), Hex(open));
}

TEST_F(MessageLinesTest, TcpClientsAreDecodedWithTheirTransport) {
  StartPeer();
  for (const char* transport : {"tcp4", "tcp6"}) {
    SCOPED_TRACE(transport);
    std::unique_ptr<RawClient> client = Connect(transport);
    ASSERT_NE(client, nullptr);
    const Bytes open = OpenMessage(1, "Brindlewave");
    const Bytes text = TextMessage(2, 0x101, 5.0f, 0, BytesOf(std::string("Hi") + '\0'));
    ASSERT_TRUE(client->Send(open));
    ASSERT_TRUE(client->Send(text));
    Fields line;
    // One peer serves both rounds, so in the second round its log can already hold a Text line
    // from tcp4. Matching the transport as well keeps that line from being taken for the new one.
    ASSERT_TRUE(peer_.WaitForLine(
        [&](const Fields& f) {
          return Field(f, "event") == "message" && Field(f, "transport") == transport && Field(f, "type") == "Text";
        },
        10000, &line));
    EXPECT_EQ(Field(line, "hex"), Hex(text));
    EXPECT_EQ(Field(line, "send_id"), "2");
    Fields start;
    // The start line is found through the session of the message line, which ties the transport
    // logged for the session to the one logged for its message.
    ASSERT_TRUE(peer_.WaitForLine(
        [&](const Fields& f) {
          return Field(f, "event") == "session_start" && Field(f, "session") == Field(line, "session");
        },
        1000, &start));
    EXPECT_EQ(Field(start, "transport"), transport);
  }
}

}  // namespace
}  // namespace peer_test
