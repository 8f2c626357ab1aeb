// Fuzzes receive framing: a byte stream of messages, fed in reads of random
// sizes, must come out as exactly the whole messages it holds, once each, in
// order and byte for byte, up to the first size word that is refused; a
// refusal must repeat on every later call. Any mismatch aborts.
//
// The input chooses the maximum message size, how reads are cut, whether the
// receiver keeps every message it took until the end (each must stay intact
// whatever the framing does afterwards), and the stream itself: either a
// list of well-formed messages (random sizes, optionally followed by a bad size
// word) or the raw remaining input bytes (framing_scenario.h).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "client/core/framing.h"
#include "fuzz/framing_scenario.h"
#include "fuzz/fuzz_check.h"

namespace {

using framing_fuzz::Expected;
using framing_fuzz::Scenario;
using halyard::ExtractResult;
using halyard::ReceiveFraming;

// Reads per run are bounded so a large stream is not fed a byte at a time.
constexpr size_t kMaxReads = 1024;

FUZZ_NO_COVERAGE void CheckInvariants(const ReceiveFraming& f) {
  FUZZ_CHECK(f.receive_start() != nullptr);
  FUZZ_CHECK(f.receive_start() <= f.end_of_data());
  FUZZ_CHECK(f.end_of_data() <= f.receive_start() + f.receive_capacity());
  FUZZ_CHECK(f.receive_capacity() >= halyard::kInitialReceiveCapacity);
  FUZZ_CHECK(f.receive_capacity() <= halyard::kReceiveCeiling);
  FUZZ_CHECK(f.receive_capacity() % halyard::kReceiveGrowStep == 0);
}

// The messages of a record just taken out are the next expected ones, each
// whole and none before its last byte has been read; returns how many.
FUZZ_NO_COVERAGE size_t CheckMessages(const Scenario& s, size_t next, size_t fed,
                                      const halyard::MessageRecord* messages) {
  FUZZ_CHECK(messages->messages() >= 1);
  halyard::MessageCursor cursor(*messages);
  const uint8_t* message = nullptr;
  uint32_t size = 0;
  size_t count = 0;
  while (cursor.Next(&message, &size)) {
    FUZZ_CHECK(next + count < s.expected.count);
    const framing_fuzz::FramedMessage m = s.expected.messages[next + count];
    FUZZ_CHECK(m.offset + m.size <= fed);
    FUZZ_CHECK(size == m.size);
    FUZZ_CHECK(memcmp(message, s.stream + m.offset, m.size) == 0);
    ++count;
  }
  FUZZ_CHECK(count == messages->messages());
  return count;
}

}  // namespace

// The driving loop carries no coverage of its own: what it reaches shows in the
// framing's coverage, and its comparisons, run once per read, would cost more
// than the framing's own.
extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Scenario s = framing_fuzz::MakeScenario(in);
  const Expected& expected = s.expected;

  ReceiveFraming framing;
  FUZZ_CHECK(framing.Attach(s.max));
  size_t fed = 0;
  size_t next = 0;
  bool refused = false;
  ExtractResult last = ExtractResult::NeedMore;
  std::vector<halyard::MessageRecord*> kept;
  while (!refused) {
    // One read: never more than the free tail, which must not be empty.
    const uint32_t room = framing.FreeTailLength();
    FUZZ_CHECK(room >= 1);
    size_t want = 1 + s.rng.Below(s.read_limit);
    if (want < s.size / kMaxReads) want = s.size / kMaxReads;
    if (want > room) want = room;
    if (want > s.size - fed) want = s.size - fed;
    if (want > 0) {
      memcpy(framing.FreeTail(), s.stream + fed, want);
      framing.AddReceived(static_cast<uint32_t>(want));
      fed += want;
    }
    // One take hands over every whole message: the next take has none.
    bool took = false;
    for (;;) {
      halyard::MessageRecord* messages = nullptr;
      last = framing.TakeMessages(&messages);
      CheckInvariants(framing);
      FUZZ_CHECK((last == ExtractResult::MessageReady) == (messages != nullptr));
      if (last != ExtractResult::MessageReady) break;
      FUZZ_CHECK(!took);
      took = true;
      next += CheckMessages(s, next, fed, messages);
      if (s.keep) {
        kept.push_back(messages);
      } else {
        messages->Release();
      }
    }
    switch (last) {
      case ExtractResult::NeedMore:
        // Every message whose bytes are all in has come out.
        FUZZ_CHECK(next == expected.count ||
                   expected.messages[next].offset + expected.messages[next].size > fed);
        // A refused size word is refused as soon as all its bytes are in.
        FUZZ_CHECK(!expected.refused || next < expected.count || expected.refusal_at + 4 > fed);
        FUZZ_CHECK(framing.FreeTailLength() >= 1);
        break;
      case ExtractResult::TooLong:
      case ExtractResult::TooShort:
        refused = true;
        break;
      default:
        FUZZ_CHECK(false);  // no allocation fails here
    }
    if (!refused && fed == s.size) break;
  }

  FUZZ_CHECK(next == expected.count);
  if (expected.refused) {
    FUZZ_CHECK(refused);
    FUZZ_CHECK(last == expected.refusal);
    // A refusal is sticky: the refused message stays and is refused again.
    const uint32_t unread = framing.unread();
    for (int i = 0; i < 3; ++i) {
      halyard::MessageRecord* message = nullptr;
      FUZZ_CHECK(framing.TakeMessages(&message) == expected.refusal);
      FUZZ_CHECK(message == nullptr);
      FUZZ_CHECK(framing.unread() == unread);
    }
  } else {
    FUZZ_CHECK(!refused);
    FUZZ_CHECK(last == ExtractResult::NeedMore);
    FUZZ_CHECK(framing.unread() == expected.unread_at_end);
  }
  // Messages taken are the taker's alone: intact after everything since.
  framing.FreeResources();
  size_t checked = 0;
  for (halyard::MessageRecord* messages : kept) {
    checked += CheckMessages(s, checked, fed, messages);
    messages->Release();
  }
  return 0;
}
