/*
 * Opens the places where clients connect and words the errors when one is taken. TcpListeners
 * binds IPv4 first, learns the port it got, and asks for the same port on IPv6. PipeInstances
 * builds one access list in OpenFirst and keeps it in its members, because each later instance
 * from Next is made with the same descriptor; OpenFirst must therefore have succeeded before Next
 * is called.
 */
#include "hub/listen_points.h"

#include <ws2tcpip.h>

#include <stdio.h>

namespace {

// Each pipe instance's buffers, both ways: answers beyond it wait in the
// client's queue, where they are counted.
constexpr DWORD kPipeBuffer = 64 * 1024;
// Tries at a free port when ::1 has that port taken already.
constexpr int kFreePortTries = 20;

// Returns a listening loopback socket, or INVALID_SOCKET with the Winsock error in *error. On
// success *error is left as it was.
SOCKET Bind(int family, uint16_t port, int* error) {
  SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *error = WSAGetLastError();
    return s;
  }
  // No other socket may share the port, whatever options it sets.
  BOOL on = TRUE;
  // Must come before bind, as it has no effect on a socket already bound.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_storage address = {};
  int length = 0;
  if (family == AF_INET6) {
    // Keeps the IPv6 socket off IPv4, which has a listener of its own on the same port.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(port);
    length = sizeof *a;
  } else {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(port);
    length = sizeof *a;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(s, SOMAXCONN) != 0) {
    *error = WSAGetLastError();
    // The error is read before this call, since closesocket may replace it.
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

uint16_t BoundPort(SOCKET s) {
  sockaddr_storage address = {};
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  // Right for IPv6 as well: sin_port and sin6_port lie at the same offset in their structures.
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Windows may report WSAEACCES instead of WSAEADDRINUSE when another socket holds the port
// exclusively.
bool InUse(int error) { return error == WSAEADDRINUSE || error == WSAEACCES; }

}  // namespace

TcpListeners::~TcpListeners() { CloseAll(); }

void TcpListeners::CloseAll() {
  if (v4_ != INVALID_SOCKET) closesocket(v4_);
  if (v6_ != INVALID_SOCKET) closesocket(v6_);
  v4_ = v6_ = INVALID_SOCKET;
}

bool TcpListeners::Open(uint16_t port, std::string* error) {
  // Only port 0 comes round again; a given port returns within the first pass. Say Windows picks
  // 50123 for IPv4 and ::1 has 50123 taken: both sockets are closed and the next pass asks for
  // another free port, up to kFreePortTries times.
  for (int attempt = 0; attempt < kFreePortTries; ++attempt) {
    int why = 0;
    v4_ = Bind(AF_INET, port, &why);
    if (v4_ == INVALID_SOCKET) {
      *error = InUse(why) ? "port " + std::to_string(port) + " on 127.0.0.1 is in use (another hub?)"
                          : "cannot listen on 127.0.0.1:" + std::to_string(port) + ", error " + std::to_string(why);
      return false;
    }
    // With port 0 this is the number Windows chose; the IPv6 bind must ask for it and not for 0,
    // or the two would differ.
    port_ = BoundPort(v4_);
    v6_ = Bind(AF_INET6, port_, &why);
    if (v6_ != INVALID_SOCKET) return true;
    if (why == WSAEAFNOSUPPORT || why == WSAEADDRNOTAVAIL) return true;  // no ::1 here: IPv4 alone
    CloseAll();
    if (port != 0) {
      *error = InUse(why) ? "port " + std::to_string(port) + " on ::1 is in use (another hub?)"
                          : "cannot listen on [::1]:" + std::to_string(port) + ", error " + std::to_string(why);
      return false;
    }
  }
  *error = "no port free on both 127.0.0.1 and ::1";
  return false;
}

HANDLE PipeInstances::Create(bool first) {
  // The descriptor only points to acl_, so both must stay unchanged in this object while instances
  // are still being made. FALSE keeps child processes from inheriting the handle.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor_, FALSE};
  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeA(path_.c_str(), open_mode,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &attributes);
}

bool PipeInstances::OpenFirst(const std::string& name, HANDLE* instance, std::string* error) {
  path_ = "\\\\.\\pipe\\" + name;
  // Access for the current user alone: one allowing entry for the token's user.
  HANDLE token = nullptr;
  DWORD size = 0;
  bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) != 0;
  if (ok) {
    // The first call only asks for the size; the SID follows the TOKEN_USER in the same buffer, so
    // its length varies.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size > 0 ? size : 1);
    ok = GetTokenInformation(token, TokenUser, user_.data(), size, &size) != 0;
    CloseHandle(token);
  }
  if (ok) {
    // Points into user_, so that buffer must not be resized while sid is in use.
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already counts the SID's first four bytes, so this is four more than
    // needed. A 28-byte SID gives 8 + 12 + 28 = 48.
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(acl_size);
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    ok = InitializeAcl(acl, acl_size, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
         InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  }
  if (!ok) {
    *error = "cannot make the pipe's access list, error " + std::to_string(GetLastError());
    return false;
  }
  // Another process that serves the name already. Windows refuses the first
  // instance's flag below then, which also closes the gap between this look
  // and the making; a host that does not enforce the flag is still told.
  if (WaitNamedPipeA(path_.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT) {
    *error = "pipe " + path_ + " is in use (another hub?)";
    return false;
  }
  *instance = Create(true);
  if (*instance != INVALID_HANDLE_VALUE) return true;
  const DWORD why = GetLastError();
  *error = why == ERROR_ACCESS_DENIED || why == ERROR_PIPE_BUSY
               ? "pipe " + path_ + " is in use (another hub?)"
               : "cannot create pipe " + path_ + ", error " + std::to_string(why);
  return false;
}

HANDLE PipeInstances::Next() { return Create(false); }

std::string SocketAddressText(const sockaddr* address) {
  char text[80];
  if (address->sa_family == AF_INET6) {
    const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(address);
    std::string out = "[";
    for (size_t i = 0; i < 8; ++i) {
      snprintf(text, sizeof text, i == 0 ? "%x" : ":%x",
               static_cast<unsigned>(a->sin6_addr.s6_addr[2 * i] << 8 | a->sin6_addr.s6_addr[2 * i + 1]));
      out += text;
    }
    return out + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(address);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a->sin_addr);
  // The address is stored in network order, so its bytes are already in the order they are
  // written; only the port needs ntohs.
  snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], static_cast<unsigned>(ntohs(a->sin_port)));
  return text;
}
