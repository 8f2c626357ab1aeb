#include "hub/hub_client.h"

#include <algorithm>

#include "hub/http_lines.h"
#include "hub/hub_log.h"
#include "json/json_line.h"

namespace {

constexpr DWORD kReadSize = 4096;
// A client's thread needs little stack: its buffers are on the heap.
constexpr SIZE_T kClientStack = SIZE_T{64} * 1024;

}  // namespace

HubClient::HubClient(HubStream* stream, uint64_t id, LinesReady* lines_ready)
    : stream_(stream),
      id_(id),
      lines_ready_(lines_ready),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      closed_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  // Auto-reset: a wait takes its signal, so nothing resets it before a
  // write, and a signal nobody waited for costs one spare look.
  write_ov_.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  InitializeCriticalSection(&lock_);
}

HubClient::~HubClient() {
  delete stream_;
  if (wake_ != nullptr) CloseHandle(wake_);
  if (closed_ != nullptr) CloseHandle(closed_);
  if (write_ov_.hEvent != nullptr) CloseHandle(write_ov_.hEvent);
  DeleteCriticalSection(&lock_);
}

void HubClient::Release() {
  if (InterlockedDecrement(&references_) == 0) delete this;
}

bool HubClient::Start() {
  if (wake_ == nullptr || closed_ == nullptr || write_ov_.hEvent == nullptr) return false;
  AddRef();  // the thread's
  HANDLE thread = CreateThread(nullptr, kClientStack, &ThreadMain, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    InterlockedDecrement(&references_);
    return false;
  }
  CloseHandle(thread);
  return true;
}

DWORD WINAPI HubClient::ThreadMain(void* self) {
  HubClient* client = static_cast<HubClient*>(self);
  client->Serve();
  client->Release();
  return 0;
}

void HubClient::Write(const std::string& line) {
  EnterCriticalSection(&lock_);
  bool wake = false;
  if (serving_ && !closing_ && !write_failed_) {
    TakeFinishedWrite();
    if (unwritten_ + line.size() > kClientOutputLimit) {
      // A client that does not read its answers: cut off, the others go on.
      closing_ = true;
      why_ = "answers not read";
      lines_.clear();
      output_.clear();
      wake = true;
    } else {
      // Behind a write in flight, the client's thread starts it once that
      // write is done.
      output_ += line;
      unwritten_ += line.size();
      if (!write_pending_) StartQueuedWrite();
    }
  }
  LeaveCriticalSection(&lock_);
  if (wake) SetEvent(wake_);
}

void HubClient::TakeFinishedWrite() {
  // HasOverlappedIoCompleted reads the OVERLAPPED alone: no system call.
  if (!write_pending_ || !HasOverlappedIoCompleted(&write_ov_)) return;
  write_pending_ = false;
  DWORD bytes = 0;
  if (!stream_->Finish(&write_ov_, &bytes)) {
    WriteFailed();
    return;
  }
  unwritten_ -= bytes <= unwritten_ ? bytes : unwritten_;
  // What the connection did not take goes first in the next write.
  writing_.erase(0, bytes);
  writing_ += output_;
  output_.swap(writing_);
  writing_.clear();
}

void HubClient::StartQueuedWrite() {
  if (output_.empty() || write_failed_) return;
  writing_.swap(output_);
  output_.clear();
  write_pending_ = stream_->StartWrite(writing_.data(), static_cast<DWORD>(writing_.size()), &write_ov_);
  if (!write_pending_) WriteFailed();
}

void HubClient::WriteFailed() {
  write_failed_ = true;
  output_.clear();
  writing_.clear();
  unwritten_ = 0;
}

bool HubClient::HasLine() {
  EnterCriticalSection(&lock_);
  const bool has = !lines_.empty();
  LeaveCriticalSection(&lock_);
  return has;
}

bool HubClient::TakeLine(InputLine* line) {
  EnterCriticalSection(&lock_);
  const bool has = !lines_.empty();
  const bool was_full = lines_.size() >= kClientReadAhead;
  if (has) {
    *line = std::move(lines_.front());
    lines_.pop_front();
  }
  LeaveCriticalSection(&lock_);
  if (has && was_full) SetEvent(wake_);  // room to read again
  return has;
}

bool HubClient::Finished() {
  EnterCriticalSection(&lock_);
  const bool finished = (input_over_ || closing_) && lines_.empty();
  LeaveCriticalSection(&lock_);
  return finished;
}

void HubClient::Forgotten() {
  EnterCriticalSection(&lock_);
  forgotten_ = true;
  LeaveCriticalSection(&lock_);
  SetEvent(wake_);
}

void HubClient::Close(const char* why) {
  EnterCriticalSection(&lock_);
  if (!closing_) {
    closing_ = true;
    why_ = why;
    lines_.clear();
    output_.clear();
  }
  LeaveCriticalSection(&lock_);
  SetEvent(wake_);
}

bool HubClient::WaitClosed(DWORD timeout_ms) { return WaitForSingleObject(closed_, timeout_ms) == WAIT_OBJECT_0; }

bool HubClient::CutLines() {
  std::vector<InputLine> cut;
  while (raw_used_ < raw_.size() && lines_.size() < kClientReadAhead) {
    // One line at a time: the read-ahead holds lines, not a read's worth.
    const char* start = raw_.data() + raw_used_;
    const size_t left = raw_.size() - raw_used_;
    const char* feed = std::find(start, start + left, '\n');
    const size_t n = feed != start + left ? static_cast<size_t>(feed - start) + 1 : left;
    cutter_.Feed(start, n, &cut);
    raw_used_ += n;
    if (!Keep(&cut)) return false;
  }
  if (raw_used_ == raw_.size()) {
    raw_.clear();
    raw_used_ = 0;
    if (read_ended_ && !cut_finished_) {
      // The end of input: a last line without its line feed counts, as in a session.
      cut_finished_ = true;
      cutter_.Finish(&cut);
      if (!Keep(&cut)) return false;
    }
  }
  return true;
}

bool HubClient::Keep(std::vector<InputLine>* cut) {
  for (InputLine& line : *cut) {
    if (LooksLikeHttp(line.text)) return false;
    lines_.push_back(std::move(line));
  }
  cut->clear();
  return true;
}

void HubClient::Serve() {
  OVERLAPPED read_ov = {};
  read_ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset, as the write's
  std::string read_buffer(kReadSize, '\0');
  bool reading = false;
  bool graceful = false;
  EnterCriticalSection(&lock_);
  serving_ = true;
  LeaveCriticalSection(&lock_);
  if (read_ov.hEvent == nullptr) Close("out of resources");

  for (;;) {
    bool tell_hub = false;
    bool start_read = false;
    EnterCriticalSection(&lock_);
    TakeFinishedWrite();
    if (!write_pending_) StartQueuedWrite();
    if (!closing_ && !input_over_) {
      const size_t before = lines_.size();
      if (!CutLines()) {
        // Nothing of it was carried out: its lines go with it.
        closing_ = true;
        why_ = "refused: looks like HTTP";
        lines_.clear();
        output_.clear();
      } else {
        if (read_ended_ && raw_.empty()) input_over_ = true;
        tell_hub = lines_.size() != before || input_over_;
        start_read = !reading && !read_ended_ && raw_.empty() && lines_.size() < kClientReadAhead;
      }
    }
    if (closing_) {
      serving_ = false;  // no write starts any more
      LeaveCriticalSection(&lock_);
      break;
    }
    const bool done = input_over_ && forgotten_ && !write_pending_ && output_.empty();
    // A write in flight is always waited for here, whoever started it:
    // under Wine a write that the carrying thread leaves to be taken with
    // the next answer was seen to reach its reader only then.
    const bool watch_write = write_pending_;
    if (done) {
      serving_ = false;
      graceful = !write_failed_;
    }
    LeaveCriticalSection(&lock_);
    if (tell_hub) lines_ready_->Tell();
    if (done) break;

    if (start_read) {
      reading = stream_->StartRead(&read_buffer[0], kReadSize, &read_ov);
      if (!reading) {
        read_ended_ = true;  // the connection is gone: what was cut still counts
        continue;
      }
    }

    HANDLE waits[3];
    DWORD count = 0;
    waits[count++] = wake_;
    if (watch_write) waits[count++] = write_ov_.hEvent;
    if (reading) waits[count++] = read_ov.hEvent;
    WaitForMultipleObjects(count, waits, FALSE, INFINITE);

    DWORD bytes = 0;
    if (reading && HasOverlappedIoCompleted(&read_ov)) {
      reading = false;
      if (!stream_->Finish(&read_ov, &bytes) || bytes == 0) {
        read_ended_ = true;
      } else {
        EnterCriticalSection(&lock_);
        raw_.assign(read_buffer.data(), bytes);
        raw_used_ = 0;
        LeaveCriticalSection(&lock_);
      }
    }
  }

  // Whatever is still pending comes back, cancelled, before its buffers go.
  // No write starts any more (serving_ is off). The events may still hold a
  // signal of an earlier operation: the OVERLAPPED says when each is back.
  EnterCriticalSection(&lock_);
  const bool write_pending = write_pending_;
  LeaveCriticalSection(&lock_);
  if (reading || write_pending) {
    stream_->Cancel();
    while (reading && !HasOverlappedIoCompleted(&read_ov)) WaitForSingleObject(read_ov.hEvent, INFINITE);
    while (write_pending && !HasOverlappedIoCompleted(&write_ov_)) WaitForSingleObject(write_ov_.hEvent, INFINITE);
  }
  stream_->Close(graceful);
  if (read_ov.hEvent != nullptr) CloseHandle(read_ov.hEvent);

  EnterCriticalSection(&lock_);
  write_pending_ = false;
  input_over_ = true;
  lines_.clear();
  const std::string why = closing_ ? why_ : write_failed_ ? "connection lost" : "closed";
  LeaveCriticalSection(&lock_);
  WriteHubLog(JsonLine().Str("event", "client_gone").Uint("client", id_).Str("why", why.c_str()).Finish());
  SetEvent(closed_);
  SetEvent(lines_ready_->event());
}
