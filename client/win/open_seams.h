#pragma once
// The places where tests and diagnostics watch or steer the Open sequence:
// an observer of every attempt, the transport of the connections made, and
// stand-ins for the system's busy-pipe wait, name resolution and pipe open.
// Process-wide, set all at once; brindlewave-direct sets none of them.
#include <stdint.h>

#include "client/win/bounded_pipe_open.h"
#include "client/win/bounded_resolve.h"
#include "client/win/open_attempts.h"
#include "client/win/transport.h"

namespace halyard {

// Stands in for WaitNamedPipeA in the waits of a pipe attempt for a busy pipe:
// true when an instance was free at some moment within timeout_ms, false with
// the last error set when none was.
using PipeWait = bool (*)(const char* path, uint32_t timeout_ms, void* context);

// A null function or transport, or a 0 deadline, is the system's own: an
// OpenSeams left as constructed changes nothing. Each function is called
// with the context beside it.
struct OpenSeams {
  // Told of each attempt once it has ended (open_attempts.h).
  OpenAttemptObserver observer = nullptr;
  void* observer_context = nullptr;
  // The transport of the connections that Opens make; it must outlive them.
  Transport* transport = nullptr;
  // The waits of a pipe attempt for a busy pipe.
  PipeWait pipe_wait = nullptr;
  void* pipe_wait_context = nullptr;
  // The time all those waits of one attempt may take together (the
  // system's: 30 s).
  uint32_t pipe_busy_deadline_ms = 0;
  // getaddrinfo in TCP attempts, on the resolver's worker thread, so it may
  // block past the attempt's bound; its list is freed with freeaddrinfo.
  NameResolver resolver = nullptr;
  void* resolver_context = nullptr;
  // CreateFileA in pipe attempts (on the opener's worker thread for a pipe
  // on another machine, so it may block past the attempt's bound).
  PipeOpener pipe_opener = nullptr;
  void* pipe_opener_context = nullptr;
};

// Replaces every seam for the Opens that begin from now on; each Open reads
// them once, at its start. Not to be called while an Open runs.
void SetOpenSeams(const OpenSeams& seams);

// The seams in place.
const OpenSeams& CurrentOpenSeams();

// The transport that connections made under `seams` use.
inline Transport& ConnectionTransport(const OpenSeams& seams) {
  return seams.transport != nullptr ? *seams.transport : SystemTransport();
}

}  // namespace halyard
