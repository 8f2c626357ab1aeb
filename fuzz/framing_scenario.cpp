#include "framing_scenario.h"

#include <string.h>

#include "client/core/config.h"
#include "client/core/wire.h"
#include "fuzz_check.h"

namespace framing_fuzz {

namespace {

using halyard::ExtractResult;

constexpr uint32_t kCeiling = halyard::kReceiveCeiling;

uint8_t g_stream[kMaxStream];
FramedMessage g_messages[kMaxMessages];

// Payload bytes come from one fixed random table at a per-message offset, so
// neighbouring messages differ and a byte out of place shows.
constexpr size_t kPayloadShift = 4096;
const uint8_t* PayloadTable() {
  static uint8_t* table = [] {
    static uint8_t bytes[kLargestMessage + kPayloadShift];
    Random r{0x5EED};
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(r.Next() >> 56);
    return bytes;
  }();
  return table;
}

// Appends up to `n` bytes, as many as the stream has room for.
FUZZ_NO_COVERAGE void AppendBytes(size_t* size, const uint8_t* bytes, size_t n) {
  if (n > kMaxStream - *size) n = kMaxStream - *size;
  memcpy(g_stream + *size, bytes, n);
  *size += n;
}

FUZZ_NO_COVERAGE void AppendWord(size_t* size, uint32_t word) {
  uint8_t bytes[4];
  halyard::PutU32(bytes, word);
  AppendBytes(size, bytes, 4);
}

// A whole message of n bytes (4 <= n <= kLargestMessage), or, with `keep`
// below n, only its first `keep` bytes.
FUZZ_NO_COVERAGE void AppendMessage(size_t* size, uint32_t n, uint32_t keep, Random& rng) {
  uint8_t word[4];
  halyard::PutU32(word, n);
  AppendBytes(size, word, keep < 4 ? keep : 4);
  if (keep > 4) AppendBytes(size, PayloadTable() + rng.Below(kPayloadShift), keep - 4);
}

uint32_t ChooseMax(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      return in.ConsumeIntegral<uint32_t>();
    case 1:
      return halyard::kDefaultMaxReceiveSize;
    case 2:
      return kCeiling;
    case 3:
      return kCeiling + 1 + in.ConsumeIntegralInRange<uint32_t>(0, 0x100000);
    case 4:
      return 0xFFFFFFFFu;
    default:
      return in.ConsumeIntegralInRange<uint32_t>(0, 100000);
  }
}

size_t WellFormedStream(FuzzedDataProvider& in, uint32_t max, Random& rng) {
  size_t size = 0;
  const uint32_t largest = max < kLargestMessage ? max : kLargestMessage;
  const int count = in.ConsumeIntegralInRange<int>(0, 48);
  for (int i = 0; i < count && largest >= 4; ++i) {
    uint32_t n;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        n = largest;
        break;  // exactly the limit
      case 1:
        n = 4 + rng.Below(largest - 3);
        break;
      case 2:
        n = 2044 + rng.Below(10);
        break;  // around the buffer size
      case 3:
        n = 4 + rng.Below(largest < 5000 ? largest - 3 : 5000 - 3);
        break;
      default:
        n = 4 + rng.Below(largest < 300 ? largest - 3 : 300 - 3);
        break;
    }
    if (n > largest) n = largest;
    if (size + n > kMaxStream) break;
    AppendMessage(&size, n, n, rng);
  }
  // Optionally a bad size word with some bytes after it.
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      AppendWord(&size, rng.Below(4));
      break;
    case 1:
      AppendWord(&size, max == 0xFFFFFFFFu ? kCeiling + 1 + rng.Below(1000) : max + 1);
      break;
    case 3:  // above the ceiling, whatever the maximum
      AppendWord(&size, kCeiling + 1 + rng.Below(16));
      break;
    case 2:  // an incomplete last message
      if (largest >= 4) {
        const uint32_t n = 4 + rng.Below(largest - 3 < 9000 ? largest - 3 : 9000);
        AppendMessage(&size, n, rng.Below(n), rng);
      }
      break;
    default:
      break;
  }
  const uint32_t garbage = rng.Below(8);
  for (uint32_t i = 0; i < garbage && in.ConsumeBool(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(rng.Next());
    AppendBytes(&size, &byte, 1);
  }
  return size;
}

// The framing rules written as plainly as possible, over the whole stream.
FUZZ_NO_COVERAGE Expected Reference(const uint8_t* stream, size_t size, uint32_t max) {
  Expected e;
  e.messages = g_messages;
  size_t pos = 0;
  while (size - pos >= 4) {
    const uint32_t n = halyard::GetU32(stream + pos);
    if (n > max || n > kCeiling) {
      e.refused = true;
      e.refusal_at = pos;
      e.refusal = ExtractResult::TooLong;
      return e;
    }
    if (n < 4) {
      e.refused = true;
      e.refusal_at = pos;
      e.refusal = ExtractResult::TooShort;
      return e;
    }
    if (size - pos < n) break;
    FUZZ_CHECK(e.count < kMaxMessages);
    g_messages[e.count++] = FramedMessage{static_cast<uint32_t>(pos), n};
    pos += n;
  }
  e.unread_at_end = size - pos;
  return e;
}

}  // namespace

Scenario MakeScenario(FuzzedDataProvider& in) {
  Scenario s;
  s.max = ChooseMax(in);
  s.rng = Random{in.ConsumeIntegral<uint64_t>()};
  s.read_limit = 1u << in.ConsumeIntegralInRange<int>(0, 16);
  s.keep = in.ConsumeBool();
  const bool raw = in.ConsumeBool();
  if (raw) {
    // The raw remaining input, cut to the stream's room.
    const size_t n = in.remaining_bytes() < kMaxStream ? in.remaining_bytes() : kMaxStream;
    s.size = in.ConsumeData(g_stream, n);
  } else {
    s.size = WellFormedStream(in, s.max, s.rng);
  }
  s.stream = g_stream;
  s.expected = Reference(s.stream, s.size, s.max);
  return s;
}

}  // namespace framing_fuzz
