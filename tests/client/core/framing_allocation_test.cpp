// The receive framing with its n-th allocation refused, n = 1, 2, 3 ...
// until a run asks for fewer: the refusal is reported (Attach false or
// NoMemory), the messages taken before it are whole and in order, and nothing
// leaks (natively the sanitizers check every run).
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "client/core/framing.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/framed_bytes.h"

namespace halyard {
namespace {

using Bytes = std::vector<uint8_t>;

// Three messages; the middle one is longer than the first receive buffer, so
// the buffer grows for it.
std::vector<Bytes> Messages() {
  return {test_support::MakeMessage(100, 0x11), test_support::MakeMessage(3000, 0x22),
          test_support::MakeMessage(20, 0x33)};
}

struct FramingRun {
  bool attached = false;
  bool refusal_reported = false;
  std::vector<Bytes> taken;
};

// Feeds the messages as the read path does, as much as the free tail takes
// at a time, and takes out whatever is whole; stops at the first NoMemory.
FramingRun Feed(const Bytes& stream) {
  FramingRun run;
  ReceiveFraming framing;
  run.attached = framing.Attach(4096);
  if (!run.attached) {
    EXPECT_EQ(framing.receive_start(), nullptr);
    run.refusal_reported = true;
    return run;
  }
  size_t fed = 0;
  for (;;) {
    MessageRecord* messages = nullptr;
    const ExtractResult result = framing.TakeMessages(&messages);
    if (result == ExtractResult::MessageReady) {
      MessageCursor cursor(*messages);
      const uint8_t* message = nullptr;
      uint32_t size = 0;
      while (cursor.Next(&message, &size)) run.taken.emplace_back(message, message + size);
      messages->Release();
      continue;
    }
    if (result == ExtractResult::NoMemory) {
      EXPECT_EQ(messages, nullptr);
      run.refusal_reported = true;
      return run;
    }
    EXPECT_EQ(result, ExtractResult::NeedMore);
    if (fed == stream.size()) return run;
    const size_t room = framing.FreeTailLength();
    EXPECT_GT(room, 0u);
    const size_t chunk = stream.size() - fed < room ? stream.size() - fed : room;
    memcpy(framing.FreeTail(), stream.data() + fed, chunk);
    framing.AddReceived(static_cast<uint32_t>(chunk));
    fed += chunk;
  }
}

TEST(FramingAllocationTest, EveryRefusedAllocationIsReportedAndLosesNothingBeforeIt) {
  const std::vector<Bytes> messages = Messages();
  Bytes stream;
  for (const Bytes& message : messages) stream.insert(stream.end(), message.begin(), message.end());

  std::vector<AllocationSite> sites;
  for (uint32_t fail_at = 1; fail_at <= 16; ++fail_at) {
    test_support::FailingAllocations allocations(fail_at);
    const FramingRun run = Feed(stream);
    const std::vector<test_support::AllocationCall> calls = allocations.Calls();
    ASSERT_LE(run.taken.size(), messages.size());
    for (size_t i = 0; i < run.taken.size(); ++i) EXPECT_EQ(run.taken[i], messages[i]) << "n=" << fail_at;
    if (!allocations.Refused()) {
      EXPECT_FALSE(run.refusal_reported);
      EXPECT_EQ(run.taken.size(), messages.size());
      for (const auto& call : calls) sites.push_back(call.site);
      break;
    }
    EXPECT_TRUE(run.refusal_reported) << "n=" << fail_at << ": " << test_support::Describe(calls[fail_at - 1]);
    EXPECT_LT(run.taken.size(), messages.size()) << "n=" << fail_at;
  }
  // The run that refused nothing asked for these, in this order.
  // The second and third messages are whole after the same read: one record.
  EXPECT_EQ(sites, (std::vector<AllocationSite>{AllocationSite::ReceiveBuffer, AllocationSite::ReceivedRecord,
                                                AllocationSite::ReceiveGrowth, AllocationSite::ReceivedRecord}));
}

}  // namespace
}  // namespace halyard
