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
#include "config_place.h"
#include "halyard/halyard.h"
#include "message_pipe_server.h"

namespace api_test {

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

// Waits until the condition holds, at most timeout_ms; its last value.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start >= timeout_ms) return condition();
    Sleep(5);
  }
  return true;
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Halyard.cfg into the current directory.
  void WriteConfig(const std::string& text) { ASSERT_TRUE(folder_.WriteConfig(text)) << folder_.path(); }
  // [Halyard] naming the local pipe of that name.
  static std::string PipeConfig(const std::string& pipe_name);

  ScratchFolder folder_{"bw-api"};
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

  MessagePipeServer server_;
  ConnectionHandle handle_ = nullptr;
};

}  // namespace api_test
