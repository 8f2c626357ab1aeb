// Fuzzes receive framing: a byte stream of messages, fed in reads of random
// sizes, must come out as exactly the whole messages it holds, once each, in
// order and byte for byte, up to the first size word that is refused; a
// refusal must repeat on every later call. Any mismatch aborts.
//
// The input chooses the maximum message size, how reads are cut, whether the
// receiver takes each message buffer over, and the stream itself: either a
// list of well-formed messages (random sizes, optionally followed by a bad size
// word) or the raw remaining input bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "client/core/framing.h"
#include "client/core/wire.h"

namespace {

using halyard::ExtractResult;
using halyard::ReceiveFraming;

#define FUZZ_CHECK(cond)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      fprintf(stderr, "framing_fuzzer: check failed at line %d: %s\n", __LINE__, #cond); \
      abort();                                                               \
    }                                                                        \
  } while (0)

// Helpers that only build streams and expectations need no coverage feedback;
// leaving them uninstrumented keeps runs fast.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

constexpr uint32_t kCeiling = static_cast<uint32_t>(halyard::kReceiveCeiling);
constexpr uint32_t kLargestMessage = 0x10000;
constexpr size_t kMaxStream = 256u << 10;
// Reads per run are bounded so a large stream is not fed a byte at a time.
constexpr size_t kMaxReads = 4096;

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

// What the stream must yield: whole messages (offset, size) in order, then
// either a refusal or the end of the stream (with some bytes left unread).
struct Expected {
  std::vector<std::pair<size_t, uint32_t>> messages;
  bool refused = false;
  ExtractResult refusal = ExtractResult::NeedMore;
  size_t refusal_at = 0;     // offset of the refused size word
  size_t unread_at_end = 0;  // bytes after the last whole message, when not refused
};

// The framing rules written as plainly as possible, over the whole stream.
NO_COVERAGE Expected Reference(const std::vector<uint8_t>& stream, uint32_t max) {
  Expected e;
  size_t pos = 0;
  while (stream.size() - pos >= 4) {
    const uint32_t n = halyard::GetU32(&stream[pos]);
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
    if (stream.size() - pos < n) break;
    e.messages.emplace_back(pos, n);
    pos += n;
  }
  e.unread_at_end = stream.size() - pos;
  return e;
}

uint32_t ChooseMax(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: return in.ConsumeIntegral<uint32_t>();
    case 1: return halyard::kDefaultMaxMessageSize;
    case 2: return kCeiling;
    case 3: return kCeiling + 1 + in.ConsumeIntegralInRange<uint32_t>(0, 0x100000);
    case 4: return 0xFFFFFFFFu;
    default: return in.ConsumeIntegralInRange<uint32_t>(0, 100000);
  }
}

// Payload bytes come from one fixed random table at a per-message offset, so
// neighbouring messages differ and a byte out of place shows.
const uint8_t* PayloadTable() {
  static uint8_t* table = [] {
    static uint8_t bytes[kLargestMessage + 4096];
    Random r{0x5EED};
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(r.Next() >> 56);
    return bytes;
  }();
  return table;
}

NO_COVERAGE void AppendMessage(std::vector<uint8_t>* stream, uint32_t n, Random& rng) {
  const size_t at = stream->size();
  stream->resize(at + n);
  uint8_t* p = stream->data() + at;
  halyard::PutU32(p, n);
  if (n > 4) memcpy(p + 4, PayloadTable() + rng.Below(4096), n - 4);
}

std::vector<uint8_t> WellFormedStream(FuzzedDataProvider& in, uint32_t max, Random& rng) {
  std::vector<uint8_t> stream;
  // Messages stay far below the ceiling: growing to it takes some 500 steps of
  // fresh pages, seconds per run under the sanitizers. The unit tests receive
  // a message of exactly the ceiling; here size words above it come from the
  // bad-word cases and the raw mode.
  const uint32_t largest = max < kLargestMessage ? max : kLargestMessage;
  const int count = in.ConsumeIntegralInRange<int>(0, 48);
  for (int i = 0; i < count && largest >= 4; ++i) {
    uint32_t n;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: n = largest; break;  // exactly the limit
      case 1: n = 4 + rng.Below(largest < 70000 ? largest - 3 : 70000 - 3); break;
      case 2: n = 2044 + rng.Below(10); break;                          // around the buffer size
      case 3: n = 4 + rng.Below(largest < 5000 ? largest - 3 : 5000 - 3); break;
      default: n = 4 + rng.Below(largest < 300 ? largest - 3 : 300 - 3); break;
    }
    if (n > largest) n = largest;
    if (stream.size() + n > kMaxStream) break;
    AppendMessage(&stream, n, rng);
  }
  // Optionally a bad size word with some bytes after it.
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: {
      uint8_t word[4];
      halyard::PutU32(word, rng.Below(4));
      stream.insert(stream.end(), word, word + 4);
      break;
    }
    case 1: {
      uint8_t word[4];
      const uint32_t n = max == 0xFFFFFFFFu ? kCeiling + 1 + rng.Below(1000) : max + 1;
      halyard::PutU32(word, n);
      stream.insert(stream.end(), word, word + 4);
      break;
    }
    case 3: {  // above the ceiling, whatever the maximum
      uint8_t word[4];
      halyard::PutU32(word, kCeiling + 1 + rng.Below(16));
      stream.insert(stream.end(), word, word + 4);
      break;
    }
    case 2: {  // an incomplete last message
      if (largest >= 4) {
        std::vector<uint8_t> tail;
        AppendMessage(&tail, 4 + rng.Below(largest - 3 < 9000 ? largest - 3 : 9000), rng);
        stream.insert(stream.end(), tail.begin(), tail.begin() + rng.Below(static_cast<uint32_t>(tail.size())));
      }
      break;
    }
    default: break;
  }
  const uint32_t garbage = rng.Below(8);
  for (uint32_t i = 0; i < garbage && in.ConsumeBool(); ++i) stream.push_back(static_cast<uint8_t>(rng.Next()));
  return stream;
}

void CheckInvariants(const ReceiveFraming& f) {
  FUZZ_CHECK(f.receive_start() != nullptr);
  FUZZ_CHECK(f.receive_start() <= f.read_position());
  FUZZ_CHECK(f.read_position() <= f.end_of_data());
  FUZZ_CHECK(f.end_of_data() <= f.receive_start() + f.receive_capacity());
  FUZZ_CHECK(f.receive_capacity() >= halyard::kInitialReceiveCapacity);
  FUZZ_CHECK(f.receive_capacity() <= halyard::kReceiveCeiling);
  FUZZ_CHECK(f.receive_capacity() % halyard::kReceiveGrowStep == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t max = ChooseMax(in);
  Random rng{in.ConsumeIntegral<uint64_t>()};
  const uint32_t read_limit = 1u << in.ConsumeIntegralInRange<int>(0, 16);  // largest read
  const bool take_over = in.ConsumeBool();   // the receiver takes each message's storage
  const bool raw = in.ConsumeBool();

  std::vector<uint8_t> stream;
  if (raw) {
    stream = in.ConsumeRemainingBytes<uint8_t>();
  } else {
    stream = WellFormedStream(in, max, rng);
  }
  const Expected expected = Reference(stream, max);

  ReceiveFraming framing;
  FUZZ_CHECK(framing.Attach(max));
  size_t fed = 0;
  size_t next = 0;
  bool refused = false;
  ExtractResult last = ExtractResult::NeedMore;
  while (!refused) {
    // One read: never more than the free tail, which must not be empty.
    const uint32_t room = framing.FreeTailLength();
    FUZZ_CHECK(room >= 1);
    size_t want = 1 + rng.Below(read_limit);
    if (want < stream.size() / kMaxReads) want = stream.size() / kMaxReads;
    if (want > room) want = room;
    if (want > stream.size() - fed) want = stream.size() - fed;
    if (want > 0) {
      memcpy(framing.FreeTail(), stream.data() + fed, want);
      framing.AddReceived(static_cast<uint32_t>(want));
      fed += want;
    }
    for (;;) {
      last = framing.ExtractMessage();
      CheckInvariants(framing);
      if (last != ExtractResult::MessageReady) break;
      FUZZ_CHECK(next < expected.messages.size());
      const auto [offset, n] = expected.messages[next];
      // Not before its last byte has been read.
      FUZZ_CHECK(offset + n <= fed);
      halyard::MessageBuffer* b = framing.message_buffer();
      FUZZ_CHECK(b->size == n);
      FUZZ_CHECK(b->capacity >= n);
      FUZZ_CHECK(memcmp(b->data, stream.data() + offset, n) == 0);
      ++next;
      if (take_over) {
        free(b->data);
        *b = halyard::MessageBuffer{};
      }
    }
    switch (last) {
      case ExtractResult::NeedMore:
        // Every message whose bytes are all in has come out.
        FUZZ_CHECK(next == expected.messages.size() || expected.messages[next].first +
                                                              expected.messages[next].second > fed);
        // A refused size word is refused as soon as all its bytes are in.
        FUZZ_CHECK(!expected.refused || next < expected.messages.size() ||
                   expected.refusal_at + 4 > fed);
        FUZZ_CHECK(framing.FreeTailLength() >= 1);
        break;
      case ExtractResult::TooLong:
      case ExtractResult::TooShort:
        refused = true;
        break;
      default:
        FUZZ_CHECK(false);  // no allocation fails here
    }
    if (!refused && fed == stream.size()) break;
  }

  FUZZ_CHECK(next == expected.messages.size());
  if (expected.refused) {
    FUZZ_CHECK(refused);
    FUZZ_CHECK(last == expected.refusal);
    // A refusal is sticky: the refused message stays and is refused again.
    const uint8_t* position = framing.read_position();
    for (int i = 0; i < 3; ++i) {
      FUZZ_CHECK(framing.ExtractMessage() == expected.refusal);
      FUZZ_CHECK(framing.read_position() == position);
    }
  } else {
    FUZZ_CHECK(!refused);
    FUZZ_CHECK(last == ExtractResult::NeedMore);
    FUZZ_CHECK(static_cast<size_t>(framing.end_of_data() - framing.read_position()) ==
               expected.unread_at_end);
    if (expected.unread_at_end == 0) {
      FUZZ_CHECK(framing.read_position() == framing.receive_start());
      FUZZ_CHECK(framing.end_of_data() == framing.receive_start());
    }
  }
  return 0;
}
