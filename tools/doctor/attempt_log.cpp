/*
 * Turns each attempt that the Open sequence reports into an AttemptFinding with its text ready for
 * the report. The constructor registers a static observer with this log as its context, the
 * observer appends one finding per call, and the destructor puts default seams back. An Open is
 * therefore recorded only while the log is alive, and the findings stand in the order of the
 * observer's calls.
 */
#include "attempt_log.h"

#include "client/win/open_seams.h"
#include "system_message.h"

namespace doctor {

namespace {

constexpr uint32_t kTimedOut = 10060;  // WSAETIMEDOUT

// The bound the sequence gave up at, for an error that only a bound gives
// (or that a lookup that no server answers gives in about the same time).
uint32_t WaitBound(const halyard::OpenAttempt& attempt) {
  // A pipe that failed with some other error than ERROR_TIMEOUT yields 0, so no wait is claimed
  // for it.
  if (attempt.kind == halyard::OpenAttemptKind::Pipe) {
    return attempt.error == ERROR_TIMEOUT ? halyard::kRemotePipeOpenBoundMs : 0;
  }
  return attempt.error == WSATRY_AGAIN ? halyard::kResolveBoundMs : 0;
}

}  // namespace

// A friend of AttemptLog, so that a plain function pointer can still reach the private attempts_.
struct AttemptLogAccess {
  static void Observe(const halyard::OpenAttempt& attempt, void* context) {
    AttemptFinding finding;
    // Building a std::string from a null pointer is undefined, so null becomes empty text first.
    const std::string address = attempt.address != nullptr ? attempt.address : "";
    const std::string port = attempt.port != nullptr ? attempt.port : "";
    finding.address = address;
    finding.port = port;
    switch (attempt.kind) {
      case halyard::OpenAttemptKind::Pipe:
        finding.transport = "pipe";
        finding.target = attempt.pipe_path != nullptr ? attempt.pipe_path : "";
        break;
      case halyard::OpenAttemptKind::IPv6:
        finding.transport = "ipv6";
        // The brackets keep the address's own colons apart from the one before the port: ::1 and
        // 500 give [::1]:500.
        finding.target = port.empty() ? "[" + address + "], no port" : "[" + address + "]:" + port;
        break;
      case halyard::OpenAttemptKind::IPv4:
        finding.transport = "ipv4";
        finding.target = port.empty() ? address + ", no port" : address + ":" + port;
        break;
    }
    switch (attempt.outcome) {
      case halyard::OpenAttemptOutcome::Connected:
        finding.outcome = "connected";
        finding.message = SystemMessage(0);
        break;
      case halyard::OpenAttemptOutcome::Failed:
        finding.outcome = "failed";
        finding.error = attempt.error;
        // A bounded connect's time-out is the bound, not the system's
        // "did not properly respond after a period of time".
        finding.message = attempt.error == kTimedOut && attempt.connect_bound_ms != 0
                              ? "no answer within " + std::to_string(attempt.connect_bound_ms) + " ms"
                              : SystemMessage(attempt.error);
        break;
      case halyard::OpenAttemptOutcome::Skipped:
        finding.outcome = "skipped";
        finding.message = "no port to connect to";
        break;
    }
    finding.ms = attempt.elapsed_ms;
    finding.connect_bound_ms = attempt.connect_bound_ms;
    if (attempt.outcome == halyard::OpenAttemptOutcome::Failed) finding.wait_bound_ms = WaitBound(attempt);
    static_cast<AttemptLog*>(context)->attempts_.push_back(finding);
  }
};

AttemptLog::AttemptLog() {
  halyard::OpenSeams seams;
  seams.observer = &AttemptLogAccess::Observe;
  // The observer casts this pointer back to an AttemptLog, so the log must not move while it
  // listens; the class deletes copying.
  seams.observer_context = this;
  halyard::SetOpenSeams(seams);
}

// Replaces the seams that hold this log's address before attempts_ is destroyed.
AttemptLog::~AttemptLog() { halyard::SetOpenSeams(halyard::OpenSeams()); }

bool AttemptLog::any_connected() const {
  for (const AttemptFinding& attempt : attempts_) {
    // Matches the text that Observe writes, so the two literals must change together.
    if (attempt.outcome == "connected") return true;
  }
  return false;
}

}  // namespace doctor
