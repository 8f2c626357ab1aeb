/*
 * Builds each client message as a zeroed buffer of its full size and then writes the fields at
 * fixed offsets. Header allocates the buffer and fills the first 16 bytes, and the message
 * functions add their own words and strings behind them. PutWord and WordAt fix the byte order,
 * while Hex and FromHex turn buffers into text and back.
 */
#include "tests/support/client_messages.h"

#include <string.h>

namespace test_support {

namespace {

Bytes Header(uint32_t size, uint32_t type, uint32_t send_id) {
  Bytes b(size, 0);
  PutWord(&b, 0, size);
  PutWord(&b, 4, 11);
  PutWord(&b, 8, type);
  PutWord(&b, 12, send_id);
  return b;
}

// Copies the characters without a terminator; the zeros from Header fill the rest of the field.
// The string must fit: 256 bytes from offset 16 in OpenMessage.
void PutString(Bytes* b, size_t offset, const std::string& s) { memcpy(b->data() + offset, s.data(), s.size()); }

}  // namespace

// Lowest byte first: 296 (0x128) becomes 28 01 00 00. The buffer does not grow, so offset + 4 must
// lie within it.
void PutWord(Bytes* b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t WordAt(const Bytes& b, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[offset + i];
  return v;
}

Bytes OpenMessage(uint32_t send_id, const std::string& client_name) {
  Bytes b = Header(296, kOpen, send_id);
  PutString(&b, 16, client_name);
  const uint32_t trailer[6] = {0, 0x50334400u, 1, 4, 0, 0};
  for (int i = 0; i < 6; ++i) PutWord(&b, 272 + 4 * i, trailer[i]);
  return b;
}

Bytes EventNameMessage(uint32_t type, uint32_t send_id, uint32_t event_id, const std::string& name) {
  Bytes b = Header(276, type, send_id);
  PutWord(&b, 16, event_id);
  PutString(&b, 20, name);
  return b;
}

Bytes TransmitMessage(uint32_t send_id, uint32_t object_id, uint32_t event_id, uint32_t data, uint32_t group_id,
                      uint32_t flags) {
  Bytes b = Header(36, kTransmitClientEvent, send_id);
  PutWord(&b, 16, object_id);
  PutWord(&b, 20, event_id);
  PutWord(&b, 24, data);
  PutWord(&b, 28, group_id);
  PutWord(&b, 32, flags);
  return b;
}

Bytes FileNameMessage(uint32_t type, uint32_t send_id, const std::string& path) {
  Bytes b = Header(276, type, send_id);
  PutString(&b, 16, path);
  return b;
}

Bytes TextMessage(uint32_t send_id, uint32_t text_type, float duration, uint32_t event_id, const Bytes& text) {
  Bytes b = Header(static_cast<uint32_t>(32 + text.size()), kText, send_id);
  PutWord(&b, 16, text_type);
  // The float travels as its bit pattern, not converted to an integer: 1.0f is sent as 0x3F800000.
  uint32_t bits;
  memcpy(&bits, &duration, 4);
  PutWord(&b, 20, bits);
  PutWord(&b, 24, event_id);
  PutWord(&b, 28, static_cast<uint32_t>(text.size()));
  if (!text.empty()) memcpy(b.data() + 32, text.data(), text.size());
  return b;
}

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t v : bytes) {
    out.push_back(kDigits[v >> 4]);
    out.push_back(kDigits[v & 15]);
  }
  return out;
}

// Pairs digits across whatever stands between them, so "4 1" gives the one byte 0x41. A last digit
// without a partner adds nothing.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace test_support
