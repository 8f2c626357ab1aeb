#pragma once
// The state of one run of the peer that all threads share: the stop event and
// why it was set, the session count and limit, and the session threads.
#include <windows.h>

#include <string>
#include <vector>

#include "byte_stream.h"
#include "log_sink.h"
#include "options.h"
#include "reply_script.h"

namespace halyard_peer {

class PeerRun {
 public:
  PeerRun(const PeerOptions& options, const std::vector<ScriptRule>& script, LogSink& log);
  ~PeerRun();
  PeerRun(const PeerRun&) = delete;
  PeerRun& operator=(const PeerRun&) = delete;

  bool Init();  // creates the stop event

  const PeerOptions& options() const { return options_; }
  const std::vector<ScriptRule>& script() const { return script_; }
  LogSink& log() { return log_; }
  HANDLE stop_event() const { return stop_event_; }

  // Serves the stream on a thread of its own. Once the session limit has
  // been reached, or when no thread can be made, the stream is closed and
  // false returned. Takes the stream over either way.
  bool StartSession(ByteStream* stream);

  // Sets the stop event; the first reason given is the one kept.
  void RequestStop(const char* reason);
  const char* stop_reason() const;

  // Waits for every session thread to end; false if some are still running
  // when the time is up.
  bool WaitForSessions(DWORD timeout_ms);

 private:
  struct SessionStart;
  static DWORD WINAPI SessionThread(void* param);
  void SessionEnded();
  void PruneFinishedThreads();  // under lock_

  const PeerOptions& options_;
  const std::vector<ScriptRule>& script_;
  LogSink& log_;
  HANDLE stop_event_ = nullptr;
  void* volatile stop_reason_ = nullptr;  // a string literal once set

  CRITICAL_SECTION lock_;
  std::vector<HANDLE> threads_;
  uint32_t started_ = 0;
  uint32_t ended_ = 0;
};

}  // namespace halyard_peer
