/*
 * Cuts fed bytes into numbered lines. A line split over several feeds waits in the pending buffer,
 * and Finish must follow the last Feed to deliver an unterminated one.
 */
#include "frontend/input_lines.h"

void InputLines::Feed(const char* bytes, size_t length, std::vector<InputLine>* out) {
  for (size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      Complete(out);
      continue;
    }
    started_ = true;
    // 4096 bytes plus a carriage return make 4097 and still fit; byte 4098 sets the overflow mark.
    if (pending_.size() <= kMaxLineBytes) {
      pending_.push_back(c);
    } else {
      overflow_ = true;
    }
  }
}

void InputLines::Finish(std::vector<InputLine>* out) {
  // Empty input, or input ending in a line feed, adds no line here.
  if (started_) Complete(out);
}

void InputLines::Complete(std::vector<InputLine>* out) {
  InputLine line;
  line.number = ++count_;
  if (!overflow_ && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  line.too_long = overflow_ || pending_.size() > kMaxLineBytes;
  if (pending_.size() > kMaxLineBytes) pending_.resize(kMaxLineBytes);
  line.text.swap(pending_);
  out->push_back(std::move(line));
  pending_.clear();
  overflow_ = false;
  started_ = false;
}
