#pragma once
// The session's lines from a handle: standard input in the programs, a pipe
// in tests. A console's input ends at a line holding Ctrl+Z alone, as for the
// C runtime; a read that Ctrl+C breaks off is tried again (the control
// handler decides what a Ctrl+C does); and each whole line is converted from
// the console's input code page to the ANSI code page, so that a path typed
// at the console is the same bytes as on a command line (a character that
// two reads split is whole by then). A pipe's or a file's bytes stay as they
// come.
#include <windows.h>

#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session_loop.h"

class HandleLines final : public LineSource {
 public:
  // The handle stays open. `console`: read as a console's input, in
  // `console_cp`, converted to `ansi_cp`.
  HandleLines(HANDLE input, bool console, UINT console_cp = 0, UINT ansi_cp = 0);
  bool Next(std::vector<InputLine>* lines) override;

 private:
  HANDLE input_;
  bool console_;
  UINT console_cp_;
  UINT ansi_cp_;
  bool ended_ = false;
  InputLines cutter_;
  std::vector<char> buffer_;
};
