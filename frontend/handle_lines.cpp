#include "frontend/handle_lines.h"

#include <utility>

#include "frontend/code_page_text.h"

namespace {

// Bytes, or UTF-16 units, asked for by one read.
constexpr DWORD kReadSize = 4096;

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

class ConsoleHandleText final : public ConsoleText {
 public:
  explicit ConsoleHandleText(HANDLE input) : input_(input) {}
  bool Read(wchar_t* buffer, DWORD capacity, DWORD* got) override {
    return ReadConsoleW(input_, buffer, capacity, got, nullptr) != 0;
  }

 private:
  HANDLE input_;
};

}  // namespace

std::unique_ptr<ConsoleText> ConsoleTextOf(HANDLE input) {
  return std::unique_ptr<ConsoleText>(new ConsoleHandleText(input));
}

HandleLines::HandleLines(HANDLE input) : input_(input) {}

HandleLines::HandleLines(std::unique_ptr<ConsoleText> console, UINT ansi_cp)
    : console_(std::move(console)), ansi_cp_(ansi_cp), text_(kReadSize + 1) {}

bool HandleLines::ReadChunk() {
  if (console_) return ReadConsoleChunk();
  chunk_.resize(kReadSize);
  DWORD got = 0;
  // A broken pipe or a bad handle is the end of input too.
  const bool read = ReadFile(input_, &chunk_[0], kReadSize, &got, nullptr) != 0;
  chunk_.resize(read ? got : 0);
  return !chunk_.empty();
}

bool HandleLines::ReadConsoleChunk() {
  for (;;) {
    // A held high surrogate goes in front of what comes next.
    const DWORD held = held_ != 0 ? 1 : 0;
    text_[0] = held_;
    DWORD got = 0;
    if (!console_->Read(text_.data() + held, kReadSize, &got)) {
      if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
      got = 0;
    }
    size_t units = held + got;
    held_ = 0;
    if (got == 0) {
      // The end of input: a high surrogate left over is a character of its own.
      chunk_ = ToCodePage(text_.data(), units, ansi_cp_);
      return false;
    }
    if (IsHighSurrogate(text_[units - 1])) {
      held_ = text_[units - 1];
      --units;
    }
    chunk_ = ToCodePage(text_.data(), units, ansi_cp_);
    return true;
  }
}

bool HandleLines::Next(std::vector<InputLine>* lines) {
  if (ended_) return false;
  const size_t first = lines->size();
  for (;;) {
    const bool more = ReadChunk();
    cutter_.Feed(chunk_.data(), chunk_.size(), lines);
    if (console_) {
      for (size_t i = first; i < lines->size(); ++i) {
        if ((*lines)[i].text == "\x1a") {
          lines->resize(i);
          ended_ = true;
          return false;
        }
      }
    }
    if (!more) break;
    // Bytes that end no line are not handed over: a hand-over wakes the
    // session for nothing.
    if (lines->size() > first) return true;
  }
  cutter_.Finish(lines);
  ended_ = true;
  return false;
}
