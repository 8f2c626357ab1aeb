#pragma once
// One client of the hub: its connection, served by a thread of its own with
// overlapped reads and writes, its lines read ahead (at most
// kClientReadAhead), and its answers queued (at most kClientOutputLimit
// bytes not yet taken by the connection; past that the client is cut off, so
// a client that stops reading holds nobody up).
//
// The client's thread cuts lines; the hub's carrying thread takes them and
// writes answers: it starts a write itself when none is in flight (an answer
// then reaches the connection without a turn of the client's thread), and
// queues it otherwise. Whoever looks first takes a finished write; the
// client's thread waits for each and starts what was queued behind it.
// Both sides hold a reference; the client's own lock guards
// what they share and is never held with another. The carrying thread
// forgets the client once its input is over and its lines are taken; the
// client's thread then writes what is left and closes.
#include <windows.h>

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "frontend/input_lines.h"
#include "hub/hub_stream.h"
#include "hub/lines_ready.h"
#include "frontend/session.h"

constexpr size_t kClientReadAhead = 8;
constexpr size_t kClientOutputLimit = size_t{1024} * 1024;

class HubClient final : public SessionClient {
 public:
  // Takes the stream over; `lines_ready` is told whenever the carrying thread
  // has something new to look at (a line, the end of input).
  HubClient(HubStream* stream, uint64_t id, LinesReady* lines_ready);
  // Starts the client's thread. False when it could not be started.
  bool Start();

  // The carrying thread's side.
  void Write(const std::string& line) override;
  bool TakeLine(InputLine* line);
  bool HasLine();
  // Its input is over (or it was closed) and no line of it waits.
  bool Finished();
  // Nothing more will be written: write what is queued, then close.
  void Forgotten();

  // Any thread: close now, dropping what is queued either way.
  void Close(const char* why);

  uint64_t id() const { return id_; }
  void AddRef() { InterlockedIncrement(&references_); }
  void Release();
  // Waits (at most timeout_ms) for the client's thread to have closed.
  bool WaitClosed(DWORD timeout_ms);

 private:
  ~HubClient();
  static DWORD WINAPI ThreadMain(void* self);
  void Serve();
  // Under the lock: cuts lines while there is room. False when it refused one.
  bool CutLines();
  // Queues the lines; false at one that only a web client sends.
  bool Keep(std::vector<InputLine>* cut);
  // Under the lock: takes the write in flight if it has finished.
  void TakeFinishedWrite();
  // Under the lock, with no write in flight: hands what is queued to a write.
  void StartQueuedWrite();
  // Under the lock: the connection takes nothing more; what is queued goes.
  void WriteFailed();

  HubStream* stream_;
  const uint64_t id_;
  LinesReady* lines_ready_;
  HANDLE wake_;    // auto-reset: output queued, forgotten, or closed
  HANDLE closed_;  // manual-reset: the connection is closed
  LONG references_ = 1;

  CRITICAL_SECTION lock_;
  // Guarded by lock_.
  std::deque<InputLine> lines_;
  std::string output_;        // queued, not yet handed to a write
  std::string writing_;       // the write in flight's bytes
  OVERLAPPED write_ov_ = {};  // its event (auto-reset) is set when it has come back
  bool write_pending_ = false;
  size_t unwritten_ = 0;     // output_ and the write in flight
  bool input_over_ = false;  // the end or a failed read: no more lines
  bool closing_ = false;
  bool forgotten_ = false;
  bool write_failed_ = false;
  bool serving_ = false;  // the thread serves the connection: writes may start
  std::string why_;       // why it was closed

  // The client's thread's own.
  InputLines cutter_;
  std::string raw_;  // read and not yet cut
  size_t raw_used_ = 0;
  bool read_ended_ = false;
  bool cut_finished_ = false;
};
