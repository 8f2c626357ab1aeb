/*
 * Carries lines between a hub client that issues overlapped reads and writes and a listener that
 * handles whole messages. Deliver appends input to a buffer from which FillRead serves the waiting
 * read; StartWrite cuts output into messages that the listener takes with TakeOutgoing and
 * confirms with Sent. Both sides share the WebLink's state under one lock, and Complete reports
 * each result through the caller's OVERLAPPED. The client's side pokes the listener only after
 * releasing that lock.
 */
#include "hub/web_stream.h"

#include <string.h>

#include <algorithm>

namespace {

// Messages read ahead of the hub client's reads, in bytes: a read's worth,
// so that one read takes many short lines.
constexpr size_t kReadAheadBytes = 4096;

class Stream final : public HubStream {
 public:
  explicit Stream(std::shared_ptr<WebLink> link) : link_(std::move(link)) {}
  ~Stream() override { link_->Close(false); }
  bool StartRead(char* buffer, DWORD size, OVERLAPPED* ov) override { return link_->StartRead(buffer, size, ov); }
  bool StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov) override { return link_->StartWrite(bytes, size, ov); }
  bool Finish(OVERLAPPED* ov, DWORD* bytes) override {
    *bytes = static_cast<DWORD>(ov->InternalHigh);
    // Nothing waits here: the fields are meaningful once the event is set, and an operation still
    // marked pending reads as a failure.
    return ov->Internal == 0;
  }
  void Cancel() override { link_->Cancel(); }
  void Close(bool graceful) override { link_->Close(graceful); }

 private:
  std::shared_ptr<WebLink> link_;
};

}  // namespace

// An operation's result goes where the system would put it: Internal (the
// status) and InternalHigh (the bytes), then its event.
void WebLink::Complete(OVERLAPPED* ov, bool ok, size_t bytes) {
  ov->Internal = ok ? 0 : static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED);
  ov->InternalHigh = bytes;
  // The event comes last, because the waiting thread may read the two fields as soon as it is set.
  SetEvent(ov->hEvent);
}

void WebLink::FillRead() {
  if (read_ov_ == nullptr) return;
  if (inbound_used_ < inbound_.size()) {
    // A read may take part of a line: 10 buffered bytes read 4 at a time arrive as 4, 4 and 2.
    const size_t n = std::min<size_t>(read_size_, inbound_.size() - inbound_used_);
    memcpy(read_buffer_, inbound_.data() + inbound_used_, n);
    inbound_used_ += n;
    if (inbound_used_ == inbound_.size()) {
      inbound_.clear();
      inbound_used_ = 0;
    } else if (inbound_used_ >= kReadAheadBytes) {
      // The consumed front is cut off only after 4096 bytes, so small reads do not move the whole
      // remainder each time.
      inbound_.erase(0, inbound_used_);
      inbound_used_ = 0;
    }
    Complete(read_ov_, true, n);
    read_ov_ = nullptr;
  } else if (ended_) {
    // The end is a successful read of zero bytes, given only when the buffered input has run out.
    Complete(read_ov_, true, 0);
    read_ov_ = nullptr;
  }
}

void WebLink::Poke() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (poked_) return;
    poked_ = true;
  }
  poke_();
}

void WebLink::Looked() {
  std::lock_guard<std::mutex> hold(lock_);
  poked_ = false;
}

bool WebLink::StartRead(char* buffer, DWORD size, OVERLAPPED* ov) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // This must precede FillRead, which may complete the read at once; set later, it would
    // overwrite the result.
    ov->Internal = STATUS_PENDING;  // as the system marks an operation it has started
    read_ov_ = ov;
    read_buffer_ = buffer;
    read_size_ = size;
    FillRead();
  }
  // Room was made, or the read waits: either way the listener reads on.
  Poke();
  return true;
}

bool WebLink::StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_ || close_ != 0) {
      SetLastError(ERROR_BROKEN_PIPE);
      return false;
    }
    ov->Internal = STATUS_PENDING;
    partial_.append(bytes, size);
    size_t start = 0;
    size_t added = 0;
    // Writing "a\nb\nc" queues "a" and "b", keeps "c" in partial_ for a later write, and leaves
    // two messages to be confirmed.
    for (size_t feed = partial_.find('\n'); feed != std::string::npos; feed = partial_.find('\n', start)) {
      outgoing_.push_back(partial_.substr(start, feed - start));
      ++added;
      start = feed + 1;
    }
    partial_.erase(0, start);
    if (added == 0) {
      // No message was queued, so no Sent would ever finish this write; it is done as soon as its
      // bytes are kept.
      Complete(ov, true, size);
      return true;
    }
    // There is room for one pending write, so the next one must wait until this one has completed.
    write_ov_ = ov;
    write_size_ = size;
    write_left_ = added;
  }
  Poke();
  return true;
}

void WebLink::Cancel() {
  std::lock_guard<std::mutex> hold(lock_);
  if (read_ov_ != nullptr) Complete(read_ov_, false, 0);
  if (write_ov_ != nullptr) Complete(write_ov_, false, 0);
  read_ov_ = write_ov_ = nullptr;
  outgoing_.clear();
  write_left_ = 0;
}

void WebLink::Close(bool graceful) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The first call decides: the stream's destructor asks for an immediate close, but cannot
    // override a graceful one already requested.
    if (close_ != 0) return;
    close_ = graceful ? 1 : 2;
  }
  Poke();
}

bool WebLink::ReadWanted() {
  std::lock_guard<std::mutex> hold(lock_);
  // The limit is tested before a message, not against its size: with 4095 bytes unread, one more
  // of whatever length is still let in.
  return inbound_.size() - inbound_used_ < kReadAheadBytes && !ended_ && close_ == 0;
}

void WebLink::Deliver(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  inbound_ += line;
  inbound_ += '\n';
  FillRead();
}

void WebLink::InputEnded() {
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  FillRead();
}

void WebLink::Failed() {
  std::lock_guard<std::mutex> hold(lock_);
  failed_ = true;
  // A waiting read has to be released too, and FillRead completes it only when there is data or
  // the end is marked.
  ended_ = true;
  FillRead();
  if (write_ov_ != nullptr) Complete(write_ov_, false, 0);
  write_ov_ = nullptr;
  outgoing_.clear();
  write_left_ = 0;
}

bool WebLink::TakeOutgoing(std::string* message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (outgoing_.empty() || failed_) return false;
  *message = std::move(outgoing_.front());
  outgoing_.pop_front();
  return true;
}

void WebLink::Sent() {
  std::lock_guard<std::mutex> hold(lock_);
  // Cancel and Failed set the count to zero; the first test keeps a late confirmation from
  // wrapping it around.
  if (write_left_ > 0 && --write_left_ == 0 && write_ov_ != nullptr) {
    Complete(write_ov_, true, write_size_);
    write_ov_ = nullptr;
  }
}

int WebLink::CloseWanted() {
  std::lock_guard<std::mutex> hold(lock_);
  return close_;
}

HubStream* WebStream(std::shared_ptr<WebLink> link) { return new Stream(std::move(link)); }
