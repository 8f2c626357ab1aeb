#pragma once
// The session's lines from a handle: standard input in the programs, a pipe
// in tests. A console's input ends at a line holding Ctrl+Z alone, as for the
// C runtime; a read that Ctrl+C breaks off is tried again (the control
// handler decides what a Ctrl+C does).
#include <windows.h>

#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session_loop.h"

class HandleLines final : public LineSource {
 public:
  // The handle stays open; `console`: read as a console's input.
  HandleLines(HANDLE input, bool console);
  bool Next(std::vector<InputLine>* lines) override;

 private:
  HANDLE input_;
  bool console_;
  bool ended_ = false;
  InputLines cutter_;
  std::vector<char> buffer_;
};
