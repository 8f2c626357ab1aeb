#include "pipe_attempt.h"

#include <windows.h>

#include <string.h>

#include "client/core/bounded_text.h"
#include "client/win/bounded_pipe_open.h"

namespace halyard {
namespace {

constexpr uint32_t kPipePathSize = 260;
constexpr DWORD kPipeBusyWaitMs = 5000;
// All waits for a busy pipe together: a pipe that keeps turning busy again
// (another client always takes the free instance first) ends the attempt.
constexpr DWORD kPipeBusyDeadlineMs = 30000;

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
HANDLE OpenClientEnd(const char* path, bool remote, const OpenSeams& seams, DWORD* error) {
  const PipeOpener opener = seams.pipe_opener != nullptr ? seams.pipe_opener : CreateClientEnd;
  if (remote) return OpenPipeBounded(opener, seams.pipe_opener_context, path, kRemotePipeOpenBoundMs, error);
  HANDLE pipe = opener(path, seams.pipe_opener_context);
  if (pipe == INVALID_HANDLE_VALUE) *error = GetLastError();
  return pipe;
}

// Opens the client end of the pipe, `remote` when it lies on another
// machine. On failure *error is the failing step's system error.
HANDLE OpenPipe(const char* path, bool remote, const OpenSeams& seams, DWORD* error) {
  const DWORD deadline_ms = seams.pipe_busy_deadline_ms != 0 ? seams.pipe_busy_deadline_ms : kPipeBusyDeadlineMs;
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE pipe = OpenClientEnd(path, remote, seams, error);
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
    if (spent >= deadline_ms) return INVALID_HANDLE_VALUE;
    const DWORD left = deadline_ms - spent;
    const DWORD wait_ms = left < kPipeBusyWaitMs ? left : kPipeBusyWaitMs;
    const bool freed = seams.pipe_wait != nullptr ? seams.pipe_wait(path, wait_ms, seams.pipe_wait_context)
                                                  : WaitNamedPipeA(path, wait_ms) != FALSE;
    if (!freed) {
      *error = GetLastError();
      return INVALID_HANDLE_VALUE;
    }
  }
}

}  // namespace

AttemptResult TryPipe(const ConnectionConfig& config, const NotifyTargets& notify, const OpenSeams& seams,
                      Connection** connected) {
  const char* machine = config.Address[0] != '\0' ? config.Address : ".";
  char path[kPipePathSize];
  const Status formatted = config.Port[0] != '\0'
                               ? FormatBounded(path, kPipePathSize, "\\\\%s\\pipe\\%s", machine, config.Port)
                               : FormatBounded(path, kPipePathSize, "\\\\%s\\pipe\\Marrow Skyvault\\Halyard", machine);
  AttemptReport report(seams.observer, seams.observer_context, OpenAttemptKind::Pipe, config.Address, config.Port, path,
                       formatted == kOk);
  Connection* connection = Connection::Create(ChannelKind::PipeChannel, notify, ConnectionTransport(seams));
  if (connection == nullptr) return report.End(AttemptResult::NoConnectionObject, ERROR_NOT_ENOUGH_MEMORY);
  // A cut path would name some other pipe: that attempt fails instead, and so
  // does a path that would leave the pipe namespace, before anything is opened.
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  if (formatted == kOk && !PipePathStaysInNamespace(machine, config.Port)) {
    error = ERROR_INVALID_NAME;
  } else if (formatted == kOk) {
    HANDLE pipe = OpenPipe(path, strcmp(machine, ".") != 0, seams, &error);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (connection->FinishConnect(pipe, config.MaxReceiveSize, config.DisableNagle)) {
        *connected = connection;
        return report.End(AttemptResult::Connected, 0);
      }
      error = GetLastError();
    }
  }
  connection->Teardown();
  return report.End(AttemptResult::Failed, error);
}

}  // namespace halyard
