#pragma once
// Byte runs as the simulator sends them, for tests of the client's receive
// side: each starts with its little-endian size word.
#include <stdint.h>

#include <vector>

namespace test_support {

// A message of `size` bytes: the size word, then bytes that follow from
// `tag`, so that order and integrity can be checked.
std::vector<uint8_t> MakeMessage(uint32_t size, uint8_t tag = 0);
// `count` messages of `size` bytes back to back, the i-th made with tag i.
std::vector<uint8_t> MakeMessages(uint32_t count, uint32_t size);
// A size word alone, then filler, for refused sizes.
std::vector<uint8_t> MakeSizeWord(uint32_t size_word, uint32_t total_length);

}  // namespace test_support
