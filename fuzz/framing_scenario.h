#pragma once
// One run of the framing fuzzer: the byte stream a peer sends, built from the
// fuzzer's input, and what a plain reading of the framing rules expects of it.
// Storage is allocated once and reused by every run: under ASan a fresh large
// block per run costs more in page faults than the whole run otherwise.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>

#include "client/core/framing.h"

namespace framing_fuzz {

// splitmix64: read sizes and payload bytes without consuming much input.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
};

// Bounds of one run. A message grows the receive buffer 2048 bytes at a time,
// copying it whole at every step, so its cost rises with the square of its
// size: 16 KiB (seven steps) reaches every growth and compaction path at a
// small fraction of the cost of the 64 KiB the unit tests leave to them. The
// ceiling itself is a unit-test case: reaching it takes some 500 steps.
constexpr uint32_t kLargestMessage = 16u << 10;
constexpr size_t kMaxStream = 64u << 10;
constexpr size_t kMaxMessages = kMaxStream / 4;

struct FramedMessage {
  uint32_t offset;
  uint32_t size;
};

// What the stream must yield: whole messages in order, then either a refusal
// or the end of the stream with some bytes left unread.
struct Expected {
  const FramedMessage* messages = nullptr;
  size_t count = 0;
  bool refused = false;
  halyard::ExtractResult refusal = halyard::ExtractResult::NeedMore;
  size_t refusal_at = 0;     // offset of the refused size word
  size_t unread_at_end = 0;  // bytes after the last whole message, when not refused
};

struct Scenario {
  uint32_t max = 0;         // the framing's maximum message size
  uint32_t read_limit = 1;  // largest read
  bool keep = false;        // the receiver holds every message taken until the end
  Random rng{0};
  const uint8_t* stream = nullptr;
  size_t size = 0;
  Expected expected;
};

// Builds the run's stream and expectation from the input. The stream and the
// message list stay valid until the next call.
Scenario MakeScenario(FuzzedDataProvider& in);

}  // namespace framing_fuzz
