#include "open_sequence.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string.h>

#include "client/core/bounded_text.h"
#include "client/win/bounded_connect.h"
#include "client/win/bounded_pipe_open.h"
#include "client/win/bounded_resolve.h"
#include "client/win/client_state.h"
#include "client/win/open_attempts.h"
#include "client/win/system_config.h"

namespace halyard {
namespace {

constexpr uint32_t kPipePathSize = 260;
constexpr DWORD kPipeBusyWaitMs = 5000;
// All waits for a busy pipe together: a pipe that keeps turning busy again
// (another client always takes the free instance first) ends the attempt.
constexpr DWORD kPipeBusyDeadlineMs = 30000;

OpenAttemptObserver g_observer = nullptr;
void* g_observer_context = nullptr;
Transport* g_transport = nullptr;
PipeWait g_pipe_wait = nullptr;
void* g_pipe_wait_context = nullptr;
DWORD g_pipe_busy_deadline_ms = kPipeBusyDeadlineMs;
NameResolver g_resolver = nullptr;
void* g_resolver_context = nullptr;
PipeOpener g_pipe_opener = nullptr;
void* g_pipe_opener_context = nullptr;

Transport& OpenTransport() { return g_transport != nullptr ? *g_transport : SystemTransport(); }

// What one attempt came to. Without a connection object there is nothing to
// fall back with either: the whole Open fails.
enum class Attempt { Connected, Failed, NoConnectionObject };

// Times one attempt and reports it to the observer when it ends.
class AttemptReport {
 public:
  AttemptReport(OpenAttemptKind kind, const char* address, const char* port, const char* pipe_path, bool connect_tried)
      : attempt_{kind, address, port, pipe_path, connect_tried, OpenAttemptOutcome::Failed, 0, 0.0, 0} {
    if (g_observer != nullptr) QueryPerformanceCounter(&start_);
  }

  Attempt End(Attempt result, DWORD error) {
    if (g_observer == nullptr) return result;
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    attempt_.elapsed_ms =
        static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    if (result == Attempt::Connected) {
      attempt_.outcome = OpenAttemptOutcome::Connected;
    } else if (result == Attempt::Failed && !attempt_.connect_tried && attempt_.pipe_path == nullptr) {
      attempt_.outcome = OpenAttemptOutcome::Skipped;
    } else {
      attempt_.outcome = OpenAttemptOutcome::Failed;
      attempt_.error = error;
    }
    g_observer(attempt_, g_observer_context);
    return result;
  }

  void SetConnectBound(uint32_t bound_ms) { attempt_.connect_bound_ms = bound_ms; }

 private:
  OpenAttempt attempt_;
  LARGE_INTEGER start_ = {};
};

bool AddressIs(const char* address, const char* text) { return lstrcmpiA(address, text) == 0; }

bool IsSegment(const char* begin, const char* end, const char* text) {
  return static_cast<size_t>(end - begin) == strlen(text) && strncmp(begin, text, strlen(text)) == 0;
}

// True when the machine and the pipe name keep the path inside the pipe
// namespace of that machine. The system resolves "." and ".." segments and
// takes "/" for "\" before it opens anything, so "\\.\pipe\..\C:\x" names a
// file and "\\.\pipe\a\..\b" another pipe than the one configured; ":" has
// no place in either part.
bool PipePathStaysInNamespace(const char* machine, const char* name) {
  if (strpbrk(machine, "\\/:") != nullptr || strcmp(machine, "..") == 0) return false;
  if (strpbrk(name, "/:") != nullptr) return false;
  for (const char* segment = name;;) {
    const char* end = strchr(segment, '\\');
    if (end == nullptr) end = segment + strlen(segment);
    if (IsSegment(segment, end, ".") || IsSegment(segment, end, "..")) return false;
    if (*end == '\0') return true;
    segment = end + 1;
  }
}

// The client end of the pipe. Identification-level impersonation only: a
// process that squats the simulator's pipe name cannot act as the user.
HANDLE CreateClientEnd(const char* path, void* /*context*/) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

// One open of the client end; on failure *error is the system error. A pipe
// on another machine waits at most the bound for that machine.
HANDLE OpenClientEnd(const char* path, bool remote, DWORD* error) {
  const PipeOpener opener = g_pipe_opener != nullptr ? g_pipe_opener : CreateClientEnd;
  if (remote) return OpenPipeBounded(opener, g_pipe_opener_context, path, kRemotePipeOpenBoundMs, error);
  HANDLE pipe = opener(path, g_pipe_opener_context);
  if (pipe == INVALID_HANDLE_VALUE) *error = GetLastError();
  return pipe;
}

// Opens the client end of the pipe, `remote` when it lies on another
// machine. On failure *error is the failing step's system error.
HANDLE OpenPipe(const char* path, bool remote, DWORD* error) {
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE pipe = OpenClientEnd(path, remote, error);
    if (pipe != INVALID_HANDLE_VALUE) {
      // The path comes from configuration text, and ".." in a pipe name walks
      // out of the pipe namespace ("\\.\pipe\..\C:\file" opens that file):
      // whatever is not a pipe is closed before anything is written to it.
      if (GetFileType(pipe) == FILE_TYPE_PIPE) return pipe;
      CloseHandle(pipe);
      *error = ERROR_BAD_PIPE;
      return INVALID_HANDLE_VALUE;
    }
    // A busy pipe is waited for as often as it turns busy again, up to the
    // deadline.
    if (*error != ERROR_PIPE_BUSY) return INVALID_HANDLE_VALUE;
    const DWORD spent = GetTickCount() - start;  // unsigned: a wrap of the counter is harmless
    if (spent >= g_pipe_busy_deadline_ms) return INVALID_HANDLE_VALUE;
    const DWORD left = g_pipe_busy_deadline_ms - spent;
    const DWORD wait_ms = left < kPipeBusyWaitMs ? left : kPipeBusyWaitMs;
    const bool freed = g_pipe_wait != nullptr ? g_pipe_wait(path, wait_ms, g_pipe_wait_context)
                                              : WaitNamedPipeA(path, wait_ms) != FALSE;
    if (!freed) {
      *error = GetLastError();
      return INVALID_HANDLE_VALUE;
    }
  }
}

// One pipe attempt; the connection is torn down on failure.
Attempt TryPipe(const ConnectionConfig& config, const NotifyTargets& notify, Connection** connected) {
  const char* machine = config.Address[0] != '\0' ? config.Address : ".";
  char path[kPipePathSize];
  const Status formatted = config.Port[0] != '\0'
                               ? FormatBounded(path, kPipePathSize, "\\\\%s\\pipe\\%s", machine, config.Port)
                               : FormatBounded(path, kPipePathSize, "\\\\%s\\pipe\\Marrow Skyvault\\Halyard", machine);
  AttemptReport report(OpenAttemptKind::Pipe, config.Address, config.Port, path, formatted == kOk);
  Connection* connection = Connection::Create(ChannelKind::PipeChannel, notify, OpenTransport());
  if (connection == nullptr) return report.End(Attempt::NoConnectionObject, ERROR_NOT_ENOUGH_MEMORY);
  // A cut path would name some other pipe: that attempt fails instead, and so
  // does a path that would leave the pipe namespace, before anything is opened.
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  if (formatted == kOk && !PipePathStaysInNamespace(machine, config.Port)) {
    error = ERROR_INVALID_NAME;
  } else if (formatted == kOk) {
    HANDLE pipe = OpenPipe(path, strcmp(machine, ".") != 0, &error);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (connection->FinishConnect(pipe, config.MaxReceiveSize, config.DisableNagle)) {
        *connected = connection;
        return report.End(Attempt::Connected, 0);
      }
      error = GetLastError();
    }
  }
  connection->Teardown();
  return report.End(Attempt::Failed, error);
}

// A connected socket, or INVALID_SOCKET with *error the failing step's
// Windows Sockets error. *bound_ms is the connect's bound once one was tried.
SOCKET ConnectSocket(int family, const ConnectionConfig& config, DWORD* error, uint32_t* bound_ms) {
  addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int resolved =
      ResolveBounded(g_resolver, g_resolver_context, config.Address, config.Port, hints, &list, kResolveBoundMs);
  if (resolved != 0) {
    *error = static_cast<DWORD>(resolved);
    return INVALID_SOCKET;
  }
  SOCKET s = INVALID_SOCKET;
  *error = WSAHOST_NOT_FOUND;
  if (list != nullptr) {
    // Only the first address is tried.
    s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
    if (s == INVALID_SOCKET) {
      *error = static_cast<DWORD>(WSAGetLastError());
    } else {
      *bound_ms = ConnectBoundMs(list->ai_addr);
      *error = BoundedConnect(s, list->ai_addr, static_cast<int>(list->ai_addrlen), *bound_ms);
      if (*error != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
      }
    }
    freeaddrinfo(list);
  }
  return s;
}

// One TCP attempt; with no port no connect is tried.
Attempt TrySocket(OpenAttemptKind kind, int family, const ConnectionConfig& config, const NotifyTargets& notify,
                  Connection** connected) {
  const bool has_port = config.Port[0] != '\0';
  AttemptReport report(kind, config.Address, config.Port, nullptr, has_port);
  Connection* connection = Connection::Create(ChannelKind::SocketChannel, notify, OpenTransport());
  if (connection == nullptr) return report.End(Attempt::NoConnectionObject, ERROR_NOT_ENOUGH_MEMORY);
  DWORD error = 0;
  if (has_port) {
    uint32_t bound_ms = 0;
    SOCKET s = ConnectSocket(family, config, &error, &bound_ms);
    report.SetConnectBound(bound_ms);
    if (s != INVALID_SOCKET) {
      if (connection->FinishConnect(reinterpret_cast<HANDLE>(s), config.MaxReceiveSize, config.DisableNagle)) {
        *connected = connection;
        return report.End(Attempt::Connected, 0);
      }
      error = GetLastError();
    }
  }
  connection->Teardown();
  return report.End(Attempt::Failed, error);
}

}  // namespace

void SetOpenAttemptObserver(OpenAttemptObserver observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

void SetOpenTransport(Transport* transport) { g_transport = transport; }

void SetPipeWait(PipeWait wait, void* context) {
  g_pipe_wait = wait;
  g_pipe_wait_context = context;
}

void SetNameResolver(NameResolver resolver, void* context) {
  g_resolver = resolver;
  g_resolver_context = context;
}

void SetPipeOpener(PipeOpener opener, void* context) {
  g_pipe_opener = opener;
  g_pipe_opener_context = context;
}

void SetPipeBusyDeadline(uint32_t deadline_ms) {
  g_pipe_busy_deadline_ms = deadline_ms != 0 ? deadline_ms : kPipeBusyDeadlineMs;
}

OpenStatus OpenConnection(Connection** place, uint32_t section_index, const NotifyTargets& notify) {
  *place = nullptr;
  if (CheckConfigSection(section_index) == kConfigSectionMissing) return OpenStatus::SectionMissing;
  ConnectionConfig config;
  LoadConnectionConfig(section_index, config);

  enum class Step { Pipe, IPv6, IPv4, LastPipe };
  Step step = config.Protocol == ConnectionProtocol::IPv6   ? Step::IPv6
              : config.Protocol == ConnectionProtocol::IPv4 ? Step::IPv4
                                                            : Step::Pipe;
  // Falls back only while the address names the local machine; each fallback
  // drops the port of the step before.
  Connection* connection = nullptr;
  for (;;) {
    Attempt attempt = Attempt::Failed;
    switch (step) {
      case Step::Pipe:
        attempt = TryPipe(config, notify, &connection);
        if (attempt != Attempt::Failed) break;
        if (!AddressIs(config.Address, "") && !AddressIs(config.Address, ".")) return OpenStatus::Failed;
        CopyBounded(config.Address, kConfigTextSize, "::1");
        ReadRegisteredPort(ConnectionProtocol::IPv6, config.Port);
        step = Step::IPv6;
        continue;
      case Step::IPv6:
        if (!StartSocketLibrary()) return OpenStatus::Failed;
        attempt = TrySocket(OpenAttemptKind::IPv6, AF_INET6, config, notify, &connection);
        if (attempt != Attempt::Failed) break;
        if (!AddressIs(config.Address, "::1")) return OpenStatus::Failed;
        CopyBounded(config.Address, kConfigTextSize, "127.0.0.1");
        ReadRegisteredPort(ConnectionProtocol::IPv4, config.Port);
        step = Step::IPv4;
        continue;
      case Step::IPv4:
        if (!StartSocketLibrary()) return OpenStatus::Failed;
        attempt = TrySocket(OpenAttemptKind::IPv4, AF_INET, config, notify, &connection);
        if (attempt != Attempt::Failed) break;
        if (!AddressIs(config.Address, "127.0.0.1")) return OpenStatus::Failed;
        step = Step::LastPipe;
        continue;
      case Step::LastPipe:
        CopyBounded(config.Address, kConfigTextSize, ".");
        config.Port[0] = '\0';
        attempt = TryPipe(config, notify, &connection);
        break;
    }
    if (attempt != Attempt::Connected) {
      // A connection object that could not be made was never torn down, and
      // only a teardown stops Windows Sockets again: a failed Open must not
      // leave them started (with their handles) behind it. As in a teardown,
      // only under no channel object: one whose teardown gave up waiting may
      // still have a socket operation outstanding.
      if (attempt == Attempt::NoConnectionObject && LiveChannelCount() == 0) StopSocketLibrary();
      return OpenStatus::Failed;
    }
    *place = connection;
    return OpenStatus::Connected;
  }
}

}  // namespace halyard
