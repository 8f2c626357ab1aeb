#pragma once
// The server end of one named pipe in message mode, served by the test
// process itself. Every write of the client arrives as one pipe message, so
// the test sees where one write ends and the next begins. Also sends records
// to the client and closes its end like a simulator that goes away.
#include <windows.h>

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace api_test {

using Bytes = std::vector<uint8_t>;

enum class ReadOutcome { Data, Timeout, Closed, Error };
std::ostream& operator<<(std::ostream& out, ReadOutcome outcome);

class MessagePipeServer {
 public:
  MessagePipeServer() = default;
  ~MessagePipeServer();
  MessagePipeServer(const MessagePipeServer&) = delete;
  MessagePipeServer& operator=(const MessagePipeServer&) = delete;

  // Creates \\.\pipe\NAME (one instance) and starts waiting for its client.
  bool Create(const std::string& name);
  // True once a client has connected (waits at most timeout_ms).
  bool WaitClient(DWORD timeout_ms);
  // One whole client write; Timeout when none came within timeout_ms, Closed
  // when the client has closed its end.
  ReadOutcome ReadWrite(Bytes* write, DWORD timeout_ms);
  // Writes the bytes as one message and waits until they are written.
  bool Send(const Bytes& bytes);
  // Closes the server end; bytes already written stay readable by the client.
  void Close();

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE connect_event_ = nullptr;
  HANDLE io_event_ = nullptr;
  OVERLAPPED connect_ = {};
  bool connected_ = false;
};

}  // namespace api_test
