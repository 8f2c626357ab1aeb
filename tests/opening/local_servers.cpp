/*
 * Gives a test two servers in its own process, one on a named pipe and one on a loopback TCP port,
 * and lets it watch what a client does with them. On the pipe, Listen starts an overlapped
 * connect, WaitClient finishes it, and Relisten starts the next one on the same instance. The TCP
 * port is bound on construction but takes a client only through Listen and then Accept. Send and
 * NothingArrives then work on that one client. Winsock must be running before a TcpPort is built,
 * which a living SocketsForTest sees to.
 */
#include "local_servers.h"

#include <string.h>

#include <utility>

namespace opening_test {
namespace {

constexpr DWORD kPipeBuffer = 65536;
constexpr DWORD kTransferWaitMs = 5000;

// A bar parts address and port because IPv6 addresses hold colons themselves, as in "::1|50000".
// The numeric flags avoid name lookups, so both ends of a connection give the same text.
std::string AddressText(const sockaddr* address, int length) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(address, length, host, sizeof(host), service, sizeof(service),
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return std::string();
  }
  return std::string(host) + "|" + service;
}

// Waits for an overlapped transfer; cancels it when the time is up.
bool FinishTransfer(HANDLE handle, OVERLAPPED* overlapped, DWORD timeout_ms, DWORD* done) {
  DWORD waited = WaitForSingleObject(overlapped->hEvent, timeout_ms);
  if (waited != WAIT_OBJECT_0) CancelIo(handle);
  // Waits for the cancellation too, so the block is no longer in use.
  BOOL ok = GetOverlappedResult(handle, overlapped, done, TRUE);
  // A transfer that completes between the timeout and the cancel still returns false, but `done`
  // then holds its byte count.
  return waited == WAIT_OBJECT_0 && ok;
}

}  // namespace

std::string LocalPipePath(const std::string& name) { return "\\\\.\\pipe\\" + name; }

PipeServer::PipeServer(std::string path) : path_(std::move(path)) {
  connect_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

PipeServer::~PipeServer() {
  if (pipe_ != INVALID_HANDLE_VALUE) {
    // A pending connect still uses connect_, so it must end before the members go. CancelIo
    // reaches only requests of the calling thread, so destroy the server on the thread that
    // started the connect.
    if (connect_pending_) {
      CancelIo(pipe_);
      DWORD unused = 0;
      GetOverlappedResult(pipe_, &connect_, &unused, TRUE);
    }
    CloseHandle(pipe_);
  }
  if (connect_event_ != nullptr) CloseHandle(connect_event_);
}

bool PipeServer::Listen() {
  // The limit of one instance makes this fail while another pipe of the same name exists. The
  // overlapped flag is what lets every wait here have a time limit.
  pipe_ = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBuffer,
                           kPipeBuffer, 0, nullptr);
  return pipe_ != INVALID_HANDLE_VALUE && StartConnect();
}

// Success sets exactly one flag: connected_ if a client is already there, connect_pending_ if the
// connect is still running. After a failure both are false, so WaitClient returns false at once.
bool PipeServer::StartConnect() {
  connected_ = false;
  connect_pending_ = false;
  memset(&connect_, 0, sizeof(connect_));
  ResetEvent(connect_event_);
  connect_.hEvent = connect_event_;
  if (ConnectNamedPipe(pipe_, &connect_)) {
    connected_ = true;
    return true;
  }
  switch (GetLastError()) {
    case ERROR_IO_PENDING:
      connect_pending_ = true;
      return true;
    case ERROR_PIPE_CONNECTED:  // the client came before the call
      connected_ = true;
      return true;
    default:
      return false;
  }
}

bool PipeServer::WaitClient(DWORD timeout_ms) {
  if (connected_) return true;
  if (!connect_pending_) return false;
  // A timeout leaves the connect pending, so WaitClient can be called again.
  if (WaitForSingleObject(connect_event_, timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD unused = 0;
  connect_pending_ = false;
  connected_ = GetOverlappedResult(pipe_, &connect_, &unused, FALSE) != FALSE;
  return connected_;
}

bool PipeServer::Relisten() {
  // StartConnect clears connect_, which a running connect still uses. WaitClient has to finish
  // that connect first.
  if (connect_pending_) return false;
  if (!DisconnectNamedPipe(pipe_)) return false;
  return StartConnect();
}

bool PipeServer::Send(const std::vector<uint8_t>& bytes) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  bool ok = false;
  if (WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    ok = FinishTransfer(pipe_, &overlapped, kTransferWaitMs, &written) && written == bytes.size();
  }
  CloseHandle(overlapped.hEvent);
  return ok;
}

bool PipeServer::NothingArrives(DWORD timeout_ms) {
  uint8_t byte = 0;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD read = 0;
  bool arrived = true;
  if (ReadFile(pipe_, &byte, 1, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING) {
    // The count matters as well as the result: a byte that slips in just as the time runs out
    // still counts as arrived.
    arrived = FinishTransfer(pipe_, &overlapped, timeout_ms, &read) || read != 0;
  }
  CloseHandle(overlapped.hEvent);
  return !arrived;
}

TcpPort::TcpPort(int family, const char* address) {
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // Port "0" lets the system choose a free port, which getsockname reads back below.
  if (getaddrinfo(address, "0", &hints, &list) != 0 || list == nullptr) return;
  SOCKET s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  if (s != INVALID_SOCKET && bind(s, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0) {
    sockaddr_storage bound_address = {};
    int length = sizeof(bound_address);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&bound_address), &length) == 0) {
      const std::string text = AddressText(reinterpret_cast<sockaddr*>(&bound_address), length);
      port_text_ = text.substr(text.find('|') + 1);
      listener_ = s;
      // The member owns the socket now; this keeps the cleanup below from closing it.
      s = INVALID_SOCKET;
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  freeaddrinfo(list);
}

TcpPort::~TcpPort() {
  if (accepted_ != INVALID_SOCKET) closesocket(accepted_);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

bool TcpPort::Listen() { return bound() && listen(listener_, 4) == 0; }

bool TcpPort::Accept(DWORD timeout_ms) {
  if (!bound()) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener_, &readable);
  // 1500 ms becomes 1 s and 500000 µs.
  timeval wait = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
  peer_length_ = sizeof(peer_);
  accepted_ = accept(listener_, reinterpret_cast<sockaddr*>(&peer_), &peer_length_);
  return accepted_ != INVALID_SOCKET;
}

std::string TcpPort::AcceptedPeer() const {
  if (accepted_ == INVALID_SOCKET) return std::string();
  return AddressText(reinterpret_cast<const sockaddr*>(&peer_), peer_length_);
}

bool TcpPort::Send(const std::vector<uint8_t>& bytes) {
  return accepted_ != INVALID_SOCKET &&
         send(accepted_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0) ==
             static_cast<int>(bytes.size());
}

bool TcpPort::NothingArrives(DWORD timeout_ms) {
  if (accepted_ == INVALID_SOCKET) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(accepted_, &readable);
  timeval wait = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  // Only a timeout gives 0. A client that closes makes the socket readable, so that counts as an
  // arrival too. Data that came stays unread.
  return select(0, &readable, nullptr, nullptr, &wait) == 0;
}

std::string LocalAddressOf(SOCKET socket) {
  sockaddr_storage address = {};
  int length = sizeof(address);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  return AddressText(reinterpret_cast<sockaddr*>(&address), length);
}

std::vector<uint8_t> MakeMessage(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  // The size counts its own four bytes: 300 gives 2C 01 00 00, and the filler goes on from A4.
  for (uint32_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>(size >> (8 * i));
  return bytes;
}

SocketsForTest::SocketsForTest() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketsForTest::~SocketsForTest() {
  if (started_) WSACleanup();
}

}  // namespace opening_test
