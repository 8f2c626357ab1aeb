/*
 * Compares written bytes, records dispatch callbacks and sets up the operation tests in two
 * layers. The base layer notes the live block count and enters a scratch folder. The pipe layer
 * runs the base first, then listens, writes the configuration naming its pipe, and opens. Teardown
 * goes the other way, closing the handle before the base checks for leftover connections and
 * blocks.
 */
#include "api_fixture.h"

#include <stdio.h>

#include "client/core/allocation.h"
#include "client/win/client_state.h"
#include "tests/support/client_messages.h"

namespace api_test {

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& expected) {
  if (got.size() != expected.size()) {
    // At most 64 bytes are printed: a 100-byte write shows its first 64, then "...".
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << expected.size() << ": "
                                         << test_support::Hex(
                                                Bytes(got.begin(), got.begin() + (got.size() < 64 ? got.size() : 64)))
                                         << (got.size() > 64 ? "..." : "");
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      char text[96];
      snprintf(text, sizeof text, "byte %zu is 0x%02x instead of 0x%02x", i, got[i], expected[i]);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

LoopbackOptions MessagePipe(const std::string& name) {
  LoopbackOptions options = test_support::PipeAt(test_support::LocalPipePath(name));
  options.pipe_mode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;
  return options;
}

void CALLBACK RecordCallback(const void* record, uint32_t size, void* context) {
  Received* received = static_cast<Received*>(context);
  ++received->calls;
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  // Copied, so a test can still compare the record after the callback has returned.
  received->records.emplace_back(bytes, bytes + size);
  received->sizes.push_back(size);
}

void ApiTest::SetUp() {
  blocks_before_ = halyard::LiveBlockCount();
  ASSERT_TRUE(test_support::NoConfigurationInDocuments());
  ASSERT_TRUE(folder_.created()) << folder_.path();
  ASSERT_TRUE(folder_.Enter()) << folder_.path();
}

void ApiTest::TearDown() {
  folder_.Leave();
  // Every test gives back what it opened, every block of the client included.
  EXPECT_EQ(halyard::LiveConnectionCount(), 0);
  EXPECT_EQ(halyard::LiveBlockCount(), blocks_before_);
}

std::string ApiTest::PipeConfig(const std::string& pipe_name) {
  return "[Halyard]\r\nProtocol=Pipe\r\nAddress=.\r\nPort=" + pipe_name + "\r\n";
}

void PipeConnectionTest::SetUp() {
  ApiTest::SetUp();
  // A failed ASSERT in the base returns only from the base's SetUp, so it has to be checked here.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(server_.Listen()) << GetLastError();
  WriteConfig(PipeConfig(pipe_name_));
  ASSERT_EQ(Halyard_Open(&handle_, "Brindlewave", nullptr, 0, nullptr, 0), kOk);
  ASSERT_NE(handle_, nullptr);
  ASSERT_TRUE(server_.WaitClient(5000)) << "the Open went elsewhere than the test's pipe";
  // The Open message comes first, with send id 1, in a write of its own.
  ExpectWrite(test_support::OpenMessage(1, "Brindlewave"));
}

void PipeConnectionTest::TearDown() {
  // Still null if SetUp stopped before the Open; TearDown runs even then.
  if (handle_ != nullptr) {
    EXPECT_EQ(Halyard_Close(handle_), kOk);
  }
  handle_ = nullptr;
  ApiTest::TearDown();
}

void PipeConnectionTest::ExpectWrite(const Bytes& expected) {
  Bytes got;
  ASSERT_EQ(server_.ReadWrite(&got, 5000), ReadResult::Data);
  EXPECT_TRUE(SameBytes(got, expected));
}

void PipeConnectionTest::ExpectNoWrite() {
  Bytes got;
  // A passing check takes the full 200 ms; a closed pipe fails it just as data does.
  EXPECT_EQ(server_.ReadWrite(&got, 200), ReadResult::Timeout) << got.size() << " bytes written";
}

}  // namespace api_test
