/*
 * Builds byte runs that start with a little-endian size word, followed by a pattern that can be
 * checked or by a constant filler.
 */
#include "tests/support/framed_bytes.h"

#include <stddef.h>

namespace test_support {

std::vector<uint8_t> MakeMessage(uint32_t size, uint8_t tag) {
  std::vector<uint8_t> bytes(size);
  // With tag 1, byte 4 is 1 + 28 = 29 and byte 5 is 36; the cast wraps at 256.
  for (uint32_t i = 4; i < size; ++i) bytes[i] = static_cast<uint8_t>(tag + i * 7);
  for (uint32_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  return bytes;
}

std::vector<uint8_t> MakeMessages(uint32_t count, uint32_t size) {
  std::vector<uint8_t> all;
  all.reserve(static_cast<size_t>(count) * size);
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> message = MakeMessage(size, static_cast<uint8_t>(i));
    all.insert(all.end(), message.begin(), message.end());
  }
  return all;
}

// The two arguments are independent, so the word can claim more or less than is there; below 4
// bytes the word itself is cut short.
std::vector<uint8_t> MakeSizeWord(uint32_t size_word, uint32_t total_length) {
  std::vector<uint8_t> bytes(total_length, 0x5A);
  for (uint32_t i = 0; i < 4 && i < total_length; ++i) {
    bytes[i] = static_cast<uint8_t>(size_word >> (8 * i));
  }
  return bytes;
}

}  // namespace test_support
