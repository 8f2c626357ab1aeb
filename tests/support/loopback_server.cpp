/*
 * The server end of a local connection, over a named pipe or loopback TCP, that a test drives step
 * by step. The constructor settles the address, Listen opens it to clients, and WaitClient
 * completes the connection; Send, Receive and ReadWrite wait for a pending client themselves. Pipe
 * calls are overlapped so that each wait can have a limit, with connect_event_ for the connection
 * and io_event_ for one transfer at a time. timed_out_ records whether a failed Receive ran out of
 * time, which SeesClientGone relies on.
 */
#include "tests/support/loopback_server.h"

#include <stdio.h>
#include <string.h>

#include <utility>

namespace test_support {
namespace {

// Limits the waits for which the caller names no timeout, such as the client's arrival in Send and
// ConnectClient.
constexpr DWORD kIoTimeoutMs = 5000;
volatile LONG g_pipe_serial = 0;

// Numeric host and port joined by '|', as in "::1|5000", because an IPv6 address has colons of its
// own. Empty on failure.
std::string AddressText(const sockaddr* address, int length) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(address, length, host, sizeof(host), service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) !=
      0) {
    return std::string();
  }
  return std::string(host) + "|" + service;
}

bool IsClosedPipeError(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED; }

}  // namespace

const char* LoopbackKindName(LoopbackKind kind) {
  switch (kind) {
    case LoopbackKind::Pipe:
      return "Pipe";
    case LoopbackKind::Tcp4:
      return "Tcp4";
    case LoopbackKind::Tcp6:
      return "Tcp6";
  }
  return "?";
}

std::string LocalPipePath(const std::string& name) { return "\\\\.\\pipe\\" + name; }

LoopbackOptions PipeAt(const std::string& path) {
  LoopbackOptions options;
  options.pipe_path = path;
  return options;
}

LoopbackOptions TcpAt(const std::string& address) {
  LoopbackOptions options;
  options.address = address;
  return options;
}

// For a pipe only the name and the events are made here; the pipe itself waits for Listen. A TCP
// socket is bound already, so its port is known before it listens. When a socket step fails,
// listener_ stays invalid.
LoopbackServer::LoopbackServer(LoopbackKind kind, LoopbackOptions options) : kind_(kind), options_(std::move(options)) {
  if (kind_ == LoopbackKind::Pipe) {
    if (options_.pipe_path.empty()) {
      char name[96];
      // The process id keeps test programs running side by side apart, the serial the servers
      // within one of them.
      snprintf(name, sizeof(name), "bw-loopback-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&g_pipe_serial));
      options_.pipe_path = LocalPipePath(name);
    }
    // Both events are manual-reset: a wait on them must not use up the signal, as
    // GetOverlappedResult may wait on the same event afterwards. They are therefore reset by hand
    // before each use.
    connect_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    io_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return;
  }
  if (!sockets_.started()) return;
  const int family = kind_ == LoopbackKind::Tcp4 ? AF_INET : AF_INET6;
  const char* address = !options_.address.empty() ? options_.address.c_str() : family == AF_INET ? "127.0.0.1" : "::1";
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // Port "0" lets the system pick a free port, which getsockname then reports.
  if (getaddrinfo(address, "0", &hints, &list) != 0 || list == nullptr) return;
  SOCKET s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  if (s != INVALID_SOCKET && bind(s, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0) {
    address_length_ = sizeof(address_);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address_), &address_length_) == 0) {
      const std::string text = AddressText(reinterpret_cast<sockaddr*>(&address_), address_length_);
      // Keeps what follows the '|'. With an empty text find gives npos, npos + 1 wraps to 0, and
      // the port is empty too.
      port_text_ = text.substr(text.find('|') + 1);
      listener_ = s;
      // listener_ owns the socket now; clearing s keeps the cleanup below from closing it.
      s = INVALID_SOCKET;
    }
  }
  if (s != INVALID_SOCKET) closesocket(s);
  freeaddrinfo(list);
}

LoopbackServer::~LoopbackServer() {
  // Settles a pending connect before connect_event_, which that connect signals, is closed.
  CloseServer();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (connect_event_ != nullptr) CloseHandle(connect_event_);
  if (io_event_ != nullptr) CloseHandle(io_event_);
}

bool LoopbackServer::Listen() {
  if (kind_ != LoopbackKind::Pipe) return bound() && listen(listener_, 4) == 0;
  if (connect_event_ == nullptr || io_event_ == nullptr) return false;
  // The first instance: a server of the same name elsewhere makes this fail
  // rather than share the clients.
  pipe_ = CreateNamedPipeA(options_.pipe_path.c_str(),
                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           options_.pipe_mode | PIPE_WAIT, 1, options_.pipe_buffer, options_.pipe_buffer, 0, nullptr);
  return pipe_ != INVALID_HANDLE_VALUE && StartConnect();
}

// Starts the wait for a client on the existing pipe. True means either that a client is there
// (connected_) or that the connect is under way (connect_pending_), which WaitClient finishes
// later.
bool LoopbackServer::StartConnect() {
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

// Returns at once when a client is already there, so the other methods can call it freely.
bool LoopbackServer::WaitClient(DWORD timeout_ms) {
  if (kind_ != LoopbackKind::Pipe) {
    if (accepted_ != INVALID_SOCKET) return true;
    if (!bound()) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval wait = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
    peer_length_ = sizeof(peer_);
    accepted_ = accept(listener_, reinterpret_cast<sockaddr*>(&peer_), &peer_length_);
    return accepted_ != INVALID_SOCKET;
  }
  if (connected_) return true;
  if (!connect_pending_) return false;
  if (WaitForSingleObject(connect_event_, timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD unused = 0;
  // The result is collected only once. If the connect failed, both flags are false and later calls
  // return false without waiting.
  connect_pending_ = false;
  connected_ = GetOverlappedResult(pipe_, &connect_, &unused, FALSE) != FALSE;
  return connected_;
}

// Drops the present pipe client, with any bytes it has not read, and waits for another on the same
// instance. Refused while a connect is pending, because the system still uses connect_, which
// StartConnect clears.
bool LoopbackServer::Relisten() {
  if (kind_ != LoopbackKind::Pipe || connect_pending_) return false;
  if (!DisconnectNamedPipe(pipe_)) return false;
  return StartConnect();
}

// Makes both ends of a connection in one thread; Listen must have been called. The caller owns the
// returned handle, opened for overlapped use on a pipe; for TCP it is a SOCKET in a HANDLE and
// needs closesocket.
HANDLE LoopbackServer::ConnectClient() {
  if (kind_ == LoopbackKind::Pipe) {
    HANDLE client = CreateFileA(options_.pipe_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (client == INVALID_HANDLE_VALUE) return client;
    if (!WaitClient(kIoTimeoutMs)) {
      CloseHandle(client);
      return INVALID_HANDLE_VALUE;
    }
    return client;
  }
  if (!bound()) return INVALID_HANDLE_VALUE;
  SOCKET client = socket(address_.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (client == INVALID_SOCKET) return INVALID_HANDLE_VALUE;
  // The blocking connect returns as soon as the system has queued the connection, before any
  // accept, so WaitClient can follow in the same thread.
  if (connect(client, reinterpret_cast<sockaddr*>(&address_), address_length_) != 0 || !WaitClient(kIoTimeoutMs)) {
    closesocket(client);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(client);
}

std::string LoopbackServer::AcceptedPeer() const {
  if (accepted_ == INVALID_SOCKET) return std::string();
  return AddressText(reinterpret_cast<const sockaddr*>(&peer_), peer_length_);
}

// One overlapped read or write with a time limit. The byte count comes from GetOverlappedResult,
// since the direct count is passed as null. A call that completes at once also signals the event,
// so it takes the same path as a pending one.
bool LoopbackServer::PipeTransfer(bool write, void* data, DWORD length, DWORD timeout_ms, DWORD* done) {
  *done = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = io_event_;
  ResetEvent(io_event_);
  const BOOL ok = write ? WriteFile(pipe_, data, length, nullptr, &overlapped)
                        : ReadFile(pipe_, data, length, nullptr, &overlapped);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(io_event_, timeout_ms) != WAIT_OBJECT_0) {
    timed_out_ = true;
    // The OVERLAPPED block and the caller's data must stay valid until the system lets go of them,
    // so a timeout cancels and then waits.
    CancelIo(pipe_);
    // Waits for the cancellation too, so the block is no longer in use.
    GetOverlappedResult(pipe_, &overlapped, done, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_, &overlapped, done, FALSE) != 0;
}

bool LoopbackServer::Send(const void* data, size_t length) {
  if (!WaitClient(kIoTimeoutMs)) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  // Either transport may take only part, so this goes on from the first unsent byte. On a pipe the
  // time limit holds for each piece, not for the whole.
  while (sent < length) {
    if (kind_ == LoopbackKind::Pipe) {
      DWORD done;
      if (!PipeTransfer(true, const_cast<uint8_t*>(bytes + sent), static_cast<DWORD>(length - sent), kIoTimeoutMs,
                        &done)) {
        return false;
      }
      sent += done;
    } else {
      const int n = send(accepted_, reinterpret_cast<const char*>(bytes + sent), static_cast<int>(length - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
  }
  return true;
}

// True only when all length bytes came. One timeout covers the client's arrival and the data: of
// 1000 ms, 300 spent on the client leave 700 for the bytes. Bytes read before a failure are gone
// from the connection.
bool LoopbackServer::Receive(void* data, size_t length, DWORD timeout_ms) {
  uint8_t* bytes = static_cast<uint8_t*>(data);
  size_t got = 0;
  const DWORD start = GetTickCount();
  timed_out_ = false;
  const bool client_awaited = kind_ == LoopbackKind::Pipe ? connect_pending_ : accepted_ == INVALID_SOCKET && bound();
  if (client_awaited && !WaitClient(timeout_ms)) {
    timed_out_ = true;
    return false;
  }
  while (got < length) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) {
      timed_out_ = true;
      return false;
    }
    const DWORD left = timeout_ms - elapsed;
    if (kind_ == LoopbackKind::Pipe) {
      DWORD done;
      if (!PipeTransfer(false, bytes + got, static_cast<DWORD>(length - got), left, &done)) return false;
      got += done;
    } else {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(accepted_, &readable);
      timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
      const int ready = select(0, &readable, nullptr, nullptr, &wait);
      // Only silence counts as a timeout; an error, or a recv of 0 after the client closed, leaves
      // timed_out_ false.
      if (ready == 0) timed_out_ = true;
      if (ready != 1) return false;
      const int n = recv(accepted_, reinterpret_cast<char*>(bytes + got), static_cast<int>(length - got), 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
  }
  return true;
}

// Returns one write of the client in one piece, which needs a pipe that reads by message. With a
// pipe_buffer of 4, a 10-byte message takes reads of 4, 4 and 2; the first two report
// ERROR_MORE_DATA and the last succeeds.
ReadResult LoopbackServer::ReadWrite(Bytes* write, DWORD timeout_ms) {
  write->clear();
  if (kind_ != LoopbackKind::Pipe) return ReadResult::Error;  // a byte stream keeps no write boundaries
  if (!WaitClient(timeout_ms)) return ReadResult::Timeout;
  std::vector<uint8_t> buffer(options_.pipe_buffer);
  DWORD wait = timeout_ms;
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = io_event_;
    ResetEvent(io_event_);
    DWORD got = 0;
    BOOL ok = ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
      // The read can still finish just before the cancel takes hold. GetOverlappedResult then
      // reports success and the data is returned, not lost.
      if (WaitForSingleObject(io_event_, wait) != WAIT_OBJECT_0) CancelIo(pipe_);
      ok = GetOverlappedResult(pipe_, &overlapped, &got, TRUE);
      error = ok ? ERROR_SUCCESS : GetLastError();
    } else {
      // Done at once, or failed at once (ERROR_MORE_DATA reports a part).
      GetOverlappedResult(pipe_, &overlapped, &got, FALSE);
    }
    // Added before the error is looked at, because a read that ends in ERROR_MORE_DATA has
    // delivered bytes as well.
    write->insert(write->end(), buffer.begin(), buffer.begin() + got);
    if (ok) return ReadResult::Data;
    switch (error) {
      case ERROR_MORE_DATA:
        // The rest of this message is there already.
        wait = kIoTimeoutMs;
        continue;
      case ERROR_OPERATION_ABORTED:
        // A cancelled read with nothing gathered is a plain timeout; with part of a message in
        // hand it is an error, as no whole write can be returned.
        return write->empty() ? ReadResult::Timeout : ReadResult::Error;
      default:
        if (IsClosedPipeError(error)) return write->empty() ? ReadResult::Closed : ReadResult::Error;
        return ReadResult::Error;
    }
  }
}

// A closed connection counts as nothing arriving too; SeesClientGone tells it from silence. A byte
// that does arrive is consumed.
bool LoopbackServer::NothingArrives(DWORD timeout_ms) {
  uint8_t byte;
  return !Receive(&byte, 1, timeout_ms);
}

bool LoopbackServer::SeesClientGone(DWORD timeout_ms) {
  uint8_t byte;
  return !Receive(&byte, 1, timeout_ms) && !timed_out_;
}

// Ends the connection but leaves a TCP listener open, so WaitClient can accept another client. A
// pipe is closed altogether and needs Listen again. reset matters only for TCP.
void LoopbackServer::CloseServer(bool reset) {
  if (pipe_ != INVALID_HANDLE_VALUE) {
    if (connect_pending_) {
      // The system writes to connect_ until the connect is over, so it is cancelled and waited for
      // before the handle goes. CancelIo reaches only requests of the calling thread, so this must
      // run on the thread that started the connect.
      CancelIo(pipe_);
      DWORD unused = 0;
      GetOverlappedResult(pipe_, &connect_, &unused, TRUE);
      connect_pending_ = false;
    }
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    connected_ = false;
  }
  if (accepted_ != INVALID_SOCKET) {
    if (reset) {
      // Lingering for zero seconds makes closesocket send a reset, so the client sees an aborted
      // connection instead of an orderly end.
      linger abortive{1, 0};
      setsockopt(accepted_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof(abortive));
    }
    closesocket(accepted_);
    accepted_ = INVALID_SOCKET;
  }
}

// Has the same form as AcceptedPeer, so a client socket can be matched with the connection the
// server accepted.
std::string LocalAddressOf(SOCKET socket) {
  sockaddr_storage address = {};
  int length = sizeof(address);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  return AddressText(reinterpret_cast<sockaddr*>(&address), length);
}

// Binds to port 0, notes the number the system chose and closes the socket again without ever
// listening. Nothing holds the port after that. 0 means failure.
uint16_t UnusedTcpPort() {
  SocketsForTest sockets;
  if (!sockets.started()) return 0;
  uint16_t port = 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    closesocket(s);
  }
  return port;
}

}  // namespace test_support
