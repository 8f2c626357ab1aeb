#pragma once
// Cuts the bytes of a session's input into lines: a line feed ends a line, so
// does the end of input, and a carriage return at the end of a line is
// dropped. A line longer than kMaxLineBytes keeps only its first
// kMaxLineBytes bytes and is marked, so an endless line costs no more memory
// than a long one. Portable.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

constexpr size_t kMaxLineBytes = 4096;

struct InputLine {
  uint64_t number = 0;  // 1 for the first line of the input, blank lines counted
  std::string text;     // without the line ending; cut at kMaxLineBytes
  bool too_long = false;
};

class InputLines {
 public:
  // Appends the lines that `bytes` completes to `out`.
  void Feed(const char* bytes, size_t length, std::vector<InputLine>* out);
  // End of input: a last line without a line feed, if any.
  void Finish(std::vector<InputLine>* out);

 private:
  void Complete(std::vector<InputLine>* out);

  uint64_t count_ = 0;
  // Up to one byte more than a line may hold: room for the carriage return
  // before the line feed.
  std::string pending_;
  bool overflow_ = false;
  bool started_ = false;  // the pending line has a byte
};
