#pragma once
// The simulator's end of a real transport, served inside the test process: a
// named pipe with one instance, or a TCP port on a loopback address. Tests of
// the channel let it open the client end as the Open sequence does; tests of
// the Open sequence and of the operations let the client find it. It then
// talks to the client with blocking, time-limited calls on the test thread.
// Only ever talks to this machine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/read_result.h"
#include "tests/support/socket_library.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

enum class LoopbackKind { Pipe, Tcp4, Tcp6 };

const char* LoopbackKindName(LoopbackKind kind);
inline void PrintTo(LoopbackKind kind, std::ostream* out) { *out << LoopbackKindName(kind); }

struct LoopbackOptions {
  // Pipes: the full path; empty gives a fresh \\.\pipe\ name of this test.
  std::string pipe_path;
  // PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE lets ReadWrite see where one
  // write of the client ends; PIPE_TYPE_MESSAGE alone makes every Send one
  // message for the client to read.
  DWORD pipe_mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
  DWORD pipe_buffer = 65536;  // the server's buffer sizes, both ways
  // TCP: a numeric address of this machine; empty: 127.0.0.1 or ::1.
  std::string address;
};

// "\\.\pipe\" followed by `name`.
std::string LocalPipePath(const std::string& name);
LoopbackOptions PipeAt(const std::string& path);
LoopbackOptions TcpAt(const std::string& address);

class LoopbackServer {
 public:
  // A TCP port is taken (bound) at once, so nobody else gets it, and refuses
  // connections until Listen.
  explicit LoopbackServer(LoopbackKind kind, LoopbackOptions options = LoopbackOptions());
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  LoopbackKind kind() const { return kind_; }
  const std::string& pipe_path() const { return options_.pipe_path; }
  // TCP: whether the port is held, and its number in decimal.
  bool bound() const { return listener_ != INVALID_SOCKET; }
  const std::string& port() const { return port_text_; }

  // Creates the pipe instance and waits for a client (overlapped), or starts
  // listening on the port.
  bool Listen();
  // True once a client has opened the pipe or been accepted on the port;
  // waits up to timeout_ms.
  bool WaitClient(DWORD timeout_ms);
  // Pipes: drops the client and waits for the next one on the same instance.
  bool Relisten();
  // Opens the client end as the Open sequence does (CreateFileA with
  // FILE_FLAG_OVERLAPPED, or a socket and a blocking connect) and accepts it.
  // INVALID_HANDLE_VALUE on failure.
  HANDLE ConnectClient();
  // TCP: the client's address of the accepted connection, "address|port".
  std::string AcceptedPeer() const;

  // Writes all of it (one pipe message in message mode); false on failure or
  // when it takes longer than 5 s.
  bool Send(const void* data, size_t length);
  bool Send(const Bytes& bytes) { return Send(bytes.data(), bytes.size()); }
  // Exactly `length` bytes of the byte stream; false on failure or time-out.
  bool Receive(void* data, size_t length, DWORD timeout_ms);
  // Message-mode pipes: one whole write of the client. Timeout when none came
  // within timeout_ms, Closed when the client has closed its end.
  ReadResult ReadWrite(Bytes* write, DWORD timeout_ms);
  // True when no byte arrives within the time.
  bool NothingArrives(DWORD timeout_ms);
  // True when the client's end is found closed within the time.
  bool SeesClientGone(DWORD timeout_ms);
  // Ends the server side: a pipe's handle is closed (bytes already written
  // stay readable by the client), a socket closed gracefully, or reset when
  // `reset` is true.
  void CloseServer(bool reset = false);

 private:
  bool StartConnect();
  bool PipeTransfer(bool write, void* data, DWORD length, DWORD timeout_ms, DWORD* done);

  SocketsForTest sockets_;  // first: the port is bound in the constructor
  LoopbackKind kind_;
  LoopbackOptions options_;
  bool timed_out_ = false;  // the last Receive failed for lack of time only

  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE connect_event_ = nullptr;
  HANDLE io_event_ = nullptr;
  OVERLAPPED connect_{};
  bool connect_pending_ = false;
  bool connected_ = false;

  SOCKET listener_ = INVALID_SOCKET;
  SOCKET accepted_ = INVALID_SOCKET;
  sockaddr_storage address_{};
  int address_length_ = 0;
  sockaddr_storage peer_{};
  int peer_length_ = 0;
  std::string port_text_;
};

// The local address of a connected socket as "address|port", to match it
// against LoopbackServer::AcceptedPeer.
std::string LocalAddressOf(SOCKET socket);

// A TCP port on which nothing listens right now (asked of 127.0.0.1, then
// let go), or 0.
uint16_t UnusedTcpPort();

}  // namespace test_support
