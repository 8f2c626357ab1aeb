/*
 * Runs each accepted stream on a thread of its own and keeps those threads' handles until they
 * end. StartSession hands the stream to SessionThread, which runs a PeerSession, deletes the
 * stream and reports to SessionEnded; the last session allowed then raises the stop event. lock_
 * guards the handles and both counters. Init must succeed first, since StartSession tests the
 * event it creates.
 */
#include "peer_run.h"

#include "json/json_line.h"
#include "peer_session.h"

namespace halyard_peer {

struct PeerRun::SessionStart {
  PeerRun* run;
  ByteStream* stream;
  uint32_t id;
};

PeerRun::PeerRun(const PeerOptions& options, const std::vector<ScriptRule>& script, LogSink& log)
    : options_(options), script_(script), log_(log) {
  InitializeCriticalSection(&lock_);
}

PeerRun::~PeerRun() {
  for (HANDLE h : threads_) CloseHandle(h);
  if (stop_event_ != nullptr) CloseHandle(stop_event_);
  DeleteCriticalSection(&lock_);
}

bool PeerRun::Init() {
  stop_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return stop_event_ != nullptr;
}

void PeerRun::RequestStop(const char* reason) {
  // Only a null reason is replaced, and the pointer itself is kept, so the string must outlive the
  // run. It is stored before the event is set, so a thread woken by the event finds it.
  InterlockedCompareExchangePointer(&stop_reason_, const_cast<char*>(reason), nullptr);
  SetEvent(stop_event_);
}

const char* PeerRun::stop_reason() const {
  const char* reason = static_cast<const char*>(stop_reason_);
  return reason != nullptr ? reason : "unknown";
}

void PeerRun::PruneFinishedThreads() {
  for (size_t i = 0; i < threads_.size();) {
    if (WaitForSingleObject(threads_[i], 0) == WAIT_OBJECT_0) {
      CloseHandle(threads_[i]);
      // The last handle fills the gap and i stays put, so the moved handle is tested next.
      threads_[i] = threads_.back();
      threads_.pop_back();
    } else {
      ++i;
    }
  }
}

bool PeerRun::StartSession(ByteStream* stream) {
  EnterCriticalSection(&lock_);
  PruneFinishedThreads();
  const bool stopping = WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
  // started_ counts sessions ever started, not those running: with a limit of 2, a third stream is
  // refused even after both have ended.
  const bool full = options_.max_sessions != 0 && started_ >= options_.max_sessions;
  SessionStart* start = nullptr;
  HANDLE thread = nullptr;
  if (!stopping && !full) {
    start = new SessionStart{this, stream, started_ + 1};
    thread = CreateThread(nullptr, 0, &PeerRun::SessionThread, start, 0, nullptr);
    if (thread != nullptr) {
      ++started_;
      threads_.push_back(thread);
    }
  }
  LeaveCriticalSection(&lock_);
  if (thread != nullptr) return true;
  delete start;
  JsonLine line;
  line.Str("event", "refused").Str("transport", stream->Transport());
  line.Str("reason", stopping ? "stopping" : full ? "max_sessions" : "no_thread");
  log_.Write(line.Finish());
  stream->Close();
  delete stream;
  return false;
}

DWORD WINAPI PeerRun::SessionThread(void* param) {
  SessionStart* start = static_cast<SessionStart*>(param);
  {
    // The inner scope destroys the session, and with it the timed sends, before the stream they
    // write to is deleted.
    PeerSession session(*start->run, start->stream, start->id);
    session.Run();
  }
  delete start->stream;
  start->run->SessionEnded();
  delete start;
  return 0;
}

void PeerRun::SessionEnded() {
  EnterCriticalSection(&lock_);
  ++ended_;
  const bool done = options_.max_sessions != 0 && ended_ >= options_.max_sessions;
  LeaveCriticalSection(&lock_);
  if (done) RequestStop("max_sessions");
}

bool PeerRun::WaitForSessions(DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    EnterCriticalSection(&lock_);
    PruneFinishedThreads();
    const bool none = threads_.empty();
    HANDLE first = none ? nullptr : threads_.front();
    LeaveCriticalSection(&lock_);
    if (none) return true;
    // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeout_ms) return false;
    WaitForSingleObject(first, timeout_ms - elapsed);
  }
}

}  // namespace halyard_peer
