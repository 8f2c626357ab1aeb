// Fuzzes what halyard-peer makes of a client's byte stream: the framer cuts
// it into messages, each message is decoded and written as a log line. Every
// message must come out whole and in bounds, be decoded or carry the reason
// it was not, and its log line must be one valid JSON object of plain ASCII
// whose fields repeat the message's header and bytes.
//
// Input layout: byte 0 picks the largest message accepted (0: the peer's
// default, else that many times 64 bytes), byte 1 the read size (1..256
// bytes; 0: all at once), the rest is the stream.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "json/json_line.h"
#include "message_decode.h"
#include "message_framer.h"
#include "message_log.h"
#include "options.h"
#include "tests/support/json_fields.h"
#include "wire_format.h"

namespace {

using namespace halyard_peer;

bool InMessage(const uint8_t* p, size_t n, const uint8_t* bytes, size_t length) {
  return p >= bytes && p + n <= bytes + length;
}

uint32_t FixedSize(MessageKind kind) {
  switch (kind) {
    case MessageKind::Open:
      return kOpenSize;
    case MessageKind::MapClientEventToSimEvent:
    case MessageKind::SubscribeToSystemEvent:
      return kEventNameMessageSize;
    case MessageKind::TransmitClientEvent:
      return kTransmitSize;
    case MessageKind::FlightLoad:
    case MessageKind::FlightPlanLoad:
      return kFileNameMessageSize;
    default:
      return 0;
  }
}

bool HasName(MessageKind kind) {
  return kind != MessageKind::TransmitClientEvent && kind != MessageKind::Text &&
         kind != MessageKind::Unknown;
}

void CheckMessage(const uint8_t* bytes, size_t length, uint32_t max) {
  FUZZ_CHECK(length >= kMessageHeaderSize && length <= max && LoadU32(bytes) == length);
  const ClientMessage m = DecodeMessage(bytes, length);
  FUZZ_CHECK(m.size == length && m.send_id == LoadU32(bytes + 12) &&
             m.type_code == LoadU32(bytes + 8));
  FUZZ_CHECK((m.kind == MessageKind::Unknown) == (strcmp(KindName(m.kind), "unknown") == 0));
  MessageKind named;
  FUZZ_CHECK(KindFromName(KindName(m.kind), &named) && named == m.kind);
  // Decoded, or the reason it was not.
  if (m.kind != MessageKind::Unknown) FUZZ_CHECK(m.body_decoded || !m.error.empty());
  if (m.kind == MessageKind::Unknown) FUZZ_CHECK(!m.body_decoded && m.error.empty());
  if (m.body_decoded && m.kind != MessageKind::Text) {
    FUZZ_CHECK(m.size == FixedSize(m.kind) && m.error.empty());
  }
  if (m.body_decoded && HasName(m.kind)) {
    FUZZ_CHECK(InMessage(m.name.bytes, m.name.length, bytes, length));
    FUZZ_CHECK(memchr(m.name.bytes, 0, m.name.length) == nullptr);
    const bool file = m.kind == MessageKind::FlightLoad || m.kind == MessageKind::FlightPlanLoad;
    const size_t width = file ? kFileNameFieldWidth : kNameFieldWidth;
    if (m.name.terminated) {
      FUZZ_CHECK(m.name.length < width && m.name.bytes[m.name.length] == 0);
    } else {
      FUZZ_CHECK(m.name.length == width && m.name.tail_zero);
    }
  }
  if (m.kind == MessageKind::Text && m.body_decoded) {
    FUZZ_CHECK(m.size >= kTextHeaderSize && m.text == bytes + kTextHeaderSize);
    FUZZ_CHECK(m.text_present <= m.text_size && InMessage(m.text, m.text_present, bytes, length));
    FUZZ_CHECK(m.error.empty() == (m.text_size == m.size - kTextHeaderSize));
  }

  const std::string line = FormatMessageLine(SessionTag{7, "pipe"}, m, bytes, length);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  const std::string object = line.substr(0, line.size() - 1);
  for (char c : object) FUZZ_CHECK(c >= 0x20 && c < 0x7F);  // one line of plain ASCII
  test_support::Fields fields;
  FUZZ_CHECK(test_support::ParseJsonObject(object, &fields));
  FUZZ_CHECK(fields["event"] == "message" && fields["type"] == KindName(m.kind));
  FUZZ_CHECK(fields["size"] == std::to_string(m.size));
  FUZZ_CHECK(fields["send_id"] == std::to_string(m.send_id));
  FUZZ_CHECK(fields["hex"] == HexOf(bytes, length));
  FUZZ_CHECK(fields.count("error") == (m.error.empty() ? 0u : 1u));
  if (m.kind == MessageKind::Text && m.body_decoded) {
    const size_t shown = m.text_present < kMaxShownText ? m.text_present : kMaxShownText;
    FUZZ_CHECK(fields["text"] == std::string(reinterpret_cast<const char*>(m.text), shown));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t max = data[0] == 0 ? kDefaultMaxMessageSize : data[0] * 64u;
  const size_t read_size = data[1] == 0 ? size : data[1];
  const uint8_t* stream = data + 2;
  const size_t stream_size = size - 2;

  MessageFramer framer(max);
  size_t fed = 0, taken = 0;
  MessageFramer::Result result = MessageFramer::Result::NeedMore;
  while (fed < stream_size) {
    const size_t n = stream_size - fed < read_size ? stream_size - fed : read_size;
    framer.Append(stream + fed, n);
    fed += n;
    const uint8_t* message = nullptr;
    size_t length = 0;
    while ((result = framer.Next(&message, &length)) == MessageFramer::Result::Ready) {
      // Whole, in order, byte for byte.
      FUZZ_CHECK(taken + length <= fed && memcmp(message, stream + taken, length) == 0);
      taken += length;
      CheckMessage(message, length, max);
    }
    if (result != MessageFramer::Result::NeedMore) break;
  }
  // What is left: too little for a message, or a size word out of bounds.
  FUZZ_CHECK(framer.PendingLength() == fed - taken);
  const uint32_t word = framer.PendingSizeWord();
  switch (result) {
    case MessageFramer::Result::NeedMore:
      FUZZ_CHECK(fed == stream_size);
      FUZZ_CHECK(fed - taken < 4 ||
                 (word >= kMessageHeaderSize && word <= max && word > fed - taken));
      break;
    case MessageFramer::Result::TooShort:
      FUZZ_CHECK(fed - taken >= 4 && word < kMessageHeaderSize);
      break;
    case MessageFramer::Result::TooLong:
      FUZZ_CHECK(fed - taken >= 4 && word > max);
      break;
    case MessageFramer::Result::Ready:
      FUZZ_CHECK(false);
  }
  return 0;
}
