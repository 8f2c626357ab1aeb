#pragma once
// Servers inside the test process for the Open sequence to find: a named pipe
// with one instance, and a TCP port on a loopback address that refuses
// connections until it is told to listen. Both only ever talk to this machine.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace opening_test {

// "\\.\pipe\" followed by `name`.
std::string LocalPipePath(const std::string& name);

// One instance of a named pipe, waiting for a client from Listen on.
class PipeServer {
 public:
  explicit PipeServer(std::string path);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  const std::string& path() const { return path_; }
  // Creates the instance and waits for a client (overlapped).
  bool Listen();
  // True once a client has opened the instance; waits up to `timeout_ms`.
  bool WaitClient(DWORD timeout_ms);
  // Drops the client and waits for the next one on the same instance.
  bool Relisten();
  bool Send(const std::vector<uint8_t>& bytes);
  // True when the client sends nothing within the time.
  bool NothingArrives(DWORD timeout_ms);

 private:
  bool StartConnect();

  std::string path_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE connect_event_ = nullptr;
  OVERLAPPED connect_{};
  bool connect_pending_ = false;
  bool connected_ = false;
};

// A TCP port on a loopback address, held from construction on so that nobody
// else takes it. Refuses connections until Listen.
class TcpPort {
 public:
  // `family` AF_INET or AF_INET6; `address` a numeric loopback address.
  TcpPort(int family, const char* address);
  ~TcpPort();
  TcpPort(const TcpPort&) = delete;
  TcpPort& operator=(const TcpPort&) = delete;

  bool bound() const { return listener_ != INVALID_SOCKET; }
  // The port number in decimal.
  const std::string& port() const { return port_text_; }
  bool Listen();
  // Accepts one waiting connection; false when none comes within the time.
  bool Accept(DWORD timeout_ms);
  // The client address of the accepted connection, as "address|port".
  std::string AcceptedPeer() const;
  bool Send(const std::vector<uint8_t>& bytes);
  bool NothingArrives(DWORD timeout_ms);

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET accepted_ = INVALID_SOCKET;
  sockaddr_storage peer_{};
  int peer_length_ = 0;
  std::string port_text_;
};

// The local address of a connected socket as "address|port", to match it
// against TcpPort::AcceptedPeer.
std::string LocalAddressOf(SOCKET socket);

// A whole message for the client: the little-endian size word, then filler.
std::vector<uint8_t> MakeMessage(uint32_t size);

// Keeps Windows Sockets started for the test's own sockets, whatever the
// client does with its own start and stop.
class SocketsForTest {
 public:
  SocketsForTest();
  ~SocketsForTest();
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace opening_test
