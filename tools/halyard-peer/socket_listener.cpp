/*
 * Opens a listening TCP socket and hands each accepted client to the PeerRun as a SocketStream.
 * Start does the setup on the caller's thread and starts the accepting thread last; from then on
 * that thread waits for either a client or the peer's stop event. The stop event has to be set
 * before Join or the destructor is called, since both wait for the thread to leave its loop.
 */
#include "socket_listener.h"

#include <ws2tcpip.h>

#include <string.h>

#include "json/json_line.h"
#include "peer_run.h"
#include "socket_stream.h"

namespace halyard_peer {

namespace {

// Reads the error of the last Winsock call on this thread, so it has to be called before another
// one replaces it.
std::string Failure(const char* what, const std::string& where) {
  return std::string("cannot ") + what + " on " + where + " (error " + std::to_string(WSAGetLastError()) + ")";
}

}  // namespace

// The thread uses the listener and the event, so it must have ended before either is closed. After
// a Start that failed halfway this also releases whatever was already made.
SocketListener::~SocketListener() {
  Join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (accept_event_ != WSA_INVALID_EVENT) WSACloseEvent(accept_event_);
}

// Every failure returns at once and leaves the cleanup to the destructor. port_ is valid only
// after success, and run must outlive the accepting thread.
bool SocketListener::Start(const ListenAddress& where, uint16_t port, PeerRun* run, std::string* error) {
  const int family = where.family == 6 ? AF_INET6 : AF_INET;
  family_ = family;
  where_ = where.family == 6 ? "[" + where.text + "]" : where.text;
  run_ = run;
  listener_ = socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) {
    *error = Failure("make a TCP socket", where_);
    return false;
  }
  BOOL on = TRUE;
  // Nobody else may bind the same port while we hold it.
  setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_storage address = {};
  int address_length = 0;
  if (family == AF_INET6) {
    // Keeps this socket to IPv6, so that an IPv4 listener can hold the same port number even when
    // this one binds to ::.
    setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    // The address bytes are copied as they are and so must be in network order already; only the
    // port is converted.
    memcpy(&a->sin6_addr, where.bytes, 16);
    a->sin6_port = htons(port);
    address_length = sizeof(sockaddr_in6);
  } else {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    memcpy(&a->sin_addr, where.bytes, 4);
    a->sin_port = htons(port);
    address_length = sizeof(sockaddr_in);
  }
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), address_length) != 0) {
    *error = Failure(("listen on port " + std::to_string(port) + ",").c_str(), where_);
    return false;
  }
  if (listen(listener_, SOMAXCONN) != 0) {
    *error = Failure("listen", where_);
    return false;
  }
  // With port 0 the system has picked the port during bind, so the real number is read back from
  // the socket.
  int length = sizeof address;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = Failure("read the port", where_);
    return false;
  }
  port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  accept_event_ = WSACreateEvent();
  // WSAEventSelect also makes the listener non-blocking. Accept relies on that to find out when no
  // client is left waiting.
  if (accept_event_ == WSA_INVALID_EVENT || WSAEventSelect(listener_, accept_event_, FD_ACCEPT) != 0) {
    *error = Failure("wait for clients", where_);
    return false;
  }
  // Comes last because the new thread reads run_, family_, listener_ and accept_event_ without a
  // lock.
  thread_ = CreateThread(nullptr, 0, &SocketListener::Thread, this, 0, nullptr);
  if (thread_ == nullptr) {
    *error = "cannot start a TCP listener (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  return true;
}

void SocketListener::Join() {
  // Makes a second call harmless, as when the destructor follows an explicit Join, and covers a
  // Start that failed before the thread existed.
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI SocketListener::Thread(void* param) {
  static_cast<SocketListener*>(param)->Accept();
  return 0;
}

void SocketListener::Accept() {
  HANDLE stop = run_->stop_event();
  const char* transport = family_ == AF_INET6 ? "tcp6" : "tcp4";
  HANDLE waits[2] = {accept_event_, stop};
  // With both events set, the lower index is reported, so clients already announced are accepted
  // before the next round sees the stop.
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(listener_, accept_event_, &events);  // resets the event
    // One event can stand for several clients, so the queue is emptied. The event was reset before
    // this loop, and a client that arrives during it sets the event again.
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) break;  // WSAEWOULDBLOCK: no more waiting
      // An accepted socket inherits the listener's event selection and
      // non-blocking mode; the session wants neither.
      WSAEventSelect(client, nullptr, 0);
      u_long blocking = 0;
      // Has to follow the WSAEventSelect call: while an event selection is active, Winsock refuses
      // to return a socket to blocking mode.
      ioctlsocket(client, FIONBIO, &blocking);
      BOOL on = TRUE;
      // Turns off the delay that gathers small writes, so short records leave at once and split
      // writes are less likely to be merged.
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      // The stream owns the socket from here on and closes it.
      run_->StartSession(new SocketStream(client, transport, stop));
    }
  }
}

}  // namespace halyard_peer
