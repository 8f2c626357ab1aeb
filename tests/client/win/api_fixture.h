#pragma once
// Fixtures of the operation tests. ApiTest gives every test a scratch folder
// as its current directory, where it writes the Halyard.cfg that tells
// Halyard_Open where to go, after checking that no stale file in the
// Documents folders changes what the Open reads. PipeConnectionTest opens a
// connection to a message-mode pipe served by the test itself, so that every
// write of the client is seen on its own.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/win/connection.h"
#include "client/win/open_seams.h"
#include "halyard/halyard.h"
#include "tests/support/config_places.h"
#include "tests/support/loopback_server.h"
#include "tests/support/wait_until.h"

namespace api_test {

using test_support::Bytes;
using test_support::LoopbackKind;
using test_support::LoopbackOptions;
using test_support::LoopbackServer;
using test_support::ReadResult;
using test_support::UniqueName;
using test_support::UnusedTcpPort;
using test_support::WaitUntil;

// The local pipe of that name in message mode: every write of the client
// arrives as one message, so the test sees where one write ends.
LoopbackOptions MessagePipe(const std::string& name);

// Results of the operations, written out rather than taken from the client.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007Au);
constexpr HRESULT kPeerClosed = static_cast<HRESULT>(0xC000013Eu);
constexpr HRESULT kPipeBroken = static_cast<HRESULT>(0xC000014Bu);

// Equal sizes and bytes; on a difference, says where.
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& expected);

// Records what a dispatch callback was given.
struct Received {
  int calls = 0;
  std::vector<Bytes> records;
  std::vector<uint32_t> sizes;
};
void CALLBACK RecordCallback(const void* record, uint32_t size, void* context);

// The connection behind a handle (the handle is its address).
inline halyard::Connection* ConnectionOf(ConnectionHandle handle) {
  return reinterpret_cast<halyard::Connection*>(handle);
}

// Opens go through `transport` while this lives; every other seam of the
// Open sequence is the system's own.
struct OpenTransportForTest {
  explicit OpenTransportForTest(halyard::Transport* transport) {
    halyard::OpenSeams seams;
    seams.transport = transport;
    halyard::SetOpenSeams(seams);
  }
  ~OpenTransportForTest() { halyard::SetOpenSeams(halyard::OpenSeams()); }
  OpenTransportForTest(const OpenTransportForTest&) = delete;
  OpenTransportForTest& operator=(const OpenTransportForTest&) = delete;
};

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Halyard.cfg into the current directory.
  void WriteConfig(const std::string& text) { ASSERT_TRUE(folder_.WriteConfig(text)) << folder_.path(); }
  // [Halyard] naming the local pipe of that name.
  static std::string PipeConfig(const std::string& pipe_name);

  test_support::ScratchFolder folder_{"bw-api"};
  int32_t blocks_before_ = 0;
};

class PipeConnectionTest : public ApiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The next write of the client must be exactly these bytes.
  void ExpectWrite(const Bytes& expected);
  // The client writes nothing within a short while.
  void ExpectNoWrite();
  halyard::Connection* connection() const { return ConnectionOf(handle_); }

  const std::string pipe_name_ = UniqueName("bw-api-pipe");
  LoopbackServer server_{LoopbackKind::Pipe, MessagePipe(pipe_name_)};
  ConnectionHandle handle_ = nullptr;
};

}  // namespace api_test
