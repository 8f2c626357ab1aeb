#pragma once
// What the Open sequence tries, one report per attempt, the transport it
// connects through and how it waits for a busy pipe, for tests and
// diagnostics. brindlewave-direct sets none of them.
#include <stdint.h>

#include "client/win/bounded_pipe_open.h"
#include "client/win/bounded_resolve.h"
#include "client/win/open_sequence.h"

namespace halyard {

enum class OpenAttemptKind : int32_t { Pipe = 0, IPv6 = 23, IPv4 = 2 };

enum class OpenAttemptOutcome : int32_t {
  Connected = 0,
  Failed = 1,
  Skipped = 2,  // TCP without a port: nothing to connect to
};

struct OpenAttempt {
  OpenAttemptKind kind;
  const char* address;    // as configured at that step
  const char* port;       // TCP port, or the pipe's name (empty: default)
  const char* pipe_path;  // pipe attempts: the path opened; else null
  bool connect_tried;     // TCP: a port was there; pipe: the path fit
  OpenAttemptOutcome outcome;
  // Windows error number of the step that failed (a system error, or a
  // Windows Sockets one for TCP); 0 unless the outcome is Failed.
  uint32_t error;
  // From the start of the attempt to its end; a failed attempt's end comes
  // after the teardown of its connection.
  double elapsed_ms;
  // TCP attempts that connected or tried to: how long the connect could wait
  // for an answer (a time-out then fails with WSAETIMEDOUT); else 0.
  uint32_t connect_bound_ms;
};

using OpenAttemptObserver = void (*)(const OpenAttempt& attempt, void* context);

// Called on the Open caller's thread once each attempt has ended, in the
// order of the attempts. Null to stop.
void SetOpenAttemptObserver(OpenAttemptObserver observer, void* context);

// The transport of the connections that later Opens make; null for the
// system's own. It must outlive them.
void SetOpenTransport(Transport* transport);

// Stands in for WaitNamedPipeA in the waits of a pipe attempt for a busy pipe:
// true when an instance was free at some moment within timeout_ms, false with
// the last error set when none was. Null for the system's own.
using PipeWait = bool (*)(const char* path, uint32_t timeout_ms, void* context);
void SetPipeWait(PipeWait wait, void* context);

// Stands in for getaddrinfo in TCP attempts (on the resolver's worker
// thread, so it may block past the attempt's bound); its list is freed with
// freeaddrinfo. Null for the system's own.
void SetNameResolver(NameResolver resolver, void* context);

// Stands in for CreateFileA in pipe attempts (on the opener's worker thread
// for a pipe on another machine, so it may block past the attempt's bound).
// Null for the system's own.
void SetPipeOpener(PipeOpener opener, void* context);

// The time all waits of one pipe attempt for a busy pipe may take together;
// 0 for the system's 30 s.
void SetPipeBusyDeadline(uint32_t deadline_ms);

}  // namespace halyard
