#pragma once
// A connection to a LoopbackPeer, opened the way the Open sequence opens one,
// with helpers that wait (bounded) for what the pool threads do.
#include <windows.h>

#include <stdint.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/win/connection.h"
#include "loopback_peer.h"

namespace halyard_test {

constexpr DWORD kWaitMs = 5000;

// Names the instances of a test over the transports.
inline std::string TransportName(const ::testing::TestParamInfo<PeerKind>& param) {
  return PeerKindName(param.param);
}

// Polls until `done` holds or the time is up; whether it holds.
bool WaitUntil(const std::function<bool()>& done, DWORD timeout_ms = kWaitMs);

// Records what the dispatch callback was handed.
struct Dispatched {
  int calls = 0;
  std::vector<std::vector<uint8_t>> records;
};
void CALLBACK CollectRecord(const void* record, uint32_t size, void* context);

// Counts window messages of one number posted to a message-only window of the
// calling thread.
class NotifyWindow {
 public:
  explicit NotifyWindow(UINT message);
  ~NotifyWindow();
  HWND hwnd() const { return hwnd_; }
  // Takes every posted message of the number off the queue; the total so far.
  int Count();
  // Waits until the total reaches `expected` or the time is up; the total.
  int WaitForCount(int expected, DWORD timeout_ms);

 private:
  HWND hwnd_;
  UINT message_;
  int count_ = 0;
};

// Remembers, per message handed to it, how many received bytes were still
// unread behind it in the receive buffer.
class ObservedConnection : public halyard::Connection {
 public:
  explicit ObservedConnection(halyard::ChannelKind kind) : Connection(kind) {}
  void OnMessage(halyard::MessageBuffer* message) override;
  std::vector<uint32_t> unread_after;
};

class TestConnection {
 public:
  explicit TestConnection(PeerKind kind, PeerOptions options = PeerOptions());
  ~TestConnection();

  LoopbackPeer& peer() { return peer_; }
  halyard::Connection* get() { return connection_; }
  halyard::Connection* operator->() { return connection_; }
  HANDLE event() const { return event_; }

  // Opens the client end, creates the connection (an ObservedConnection) and
  // runs the common connect steps with the notify event and, where given, the
  // notify window and message.
  bool Open(uint32_t max_receive_size = 1024, bool disable_nagle = true,
            HWND window = nullptr, UINT message = 0);
  HANDLE client_handle() const { return client_handle_; }
  // Opens the client end only; FinishOpen then connects the channel.
  bool OpenClientEnd();
  bool FinishOpen(uint32_t max_receive_size = 1024, bool disable_nagle = true,
                  HWND window = nullptr, UINT message = 0);
  ObservedConnection* observed() { return static_cast<ObservedConnection*>(connection_); }

  // Waits until `count` records are queued.
  bool WaitQueued(uint32_t count);
  // Waits until the channel has been closed with a cause.
  bool WaitClosed();
  // Waits until no write is in flight.
  bool WaitNotSending();
  // Waits until the client end has `bytes` unread bytes waiting (sent before
  // the first read, so that one read takes them all).
  bool WaitClientHasBytes(uint32_t bytes);

  int Dispatch(Dispatched* into);
  // Tears the connection down; 0 expected.
  int Close();

 private:
  LoopbackPeer peer_;
  halyard::Connection* connection_ = nullptr;
  HANDLE client_handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_;
};

// Queues a copy of `bytes` on the channel as one record.
bool QueueBytes(halyard::Channel* channel, const std::vector<uint8_t>& bytes);

// Keeps Windows Sockets started for the test's own sockets.
class SocketsForTest {
 public:
  SocketsForTest();
  ~SocketsForTest();
};

}  // namespace halyard_test
