#pragma once
// The session's lines from standard input: a pipe, a file or a console (a
// pipe or a stand-in console in tests).
//
// A pipe's or a file's bytes stay as they come. A console is read as text
// (ReadConsoleW) and converted once from UTF-16 to the ANSI code page, so that
// a path typed there is the same bytes as on a command line whatever the
// console's input code page: read as bytes, a console set to 65001 gives a
// zero byte for each character outside ASCII (Windows 10 up to 20H2), and
// one set to 932 does so for some characters. A surrogate pair that two reads
// split is converted whole. A console's input ends at a line holding Ctrl+Z
// alone, as for the C runtime.
//
// A console read that Ctrl+C breaks off fails with ERROR_OPERATION_ABORTED
// before Windows 8, and is tried again; from Windows 8 on it returns nothing,
// which is the end of input here. Either way the control handler runs too:
// the session's end (session_end.h) takes that end of input and the handler
// as one end, whichever comes first.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/input_lines.h"
#include "frontend/session_loop.h"

// How a console's text is read: ReadConsoleW in the programs, a script of
// reads in tests.
class ConsoleText {
 public:
  virtual ~ConsoleText() = default;
  // Up to `capacity` UTF-16 units into `buffer`, `*got` of them. False when
  // the read failed (GetLastError says why).
  virtual bool Read(wchar_t* buffer, DWORD capacity, DWORD* got) = 0;
};

// The console whose input `input` is (the handle stays open).
std::unique_ptr<ConsoleText> ConsoleTextOf(HANDLE input);

class HandleLines final : public LineSource {
 public:
  // A pipe's or a file's bytes. The handle stays open.
  explicit HandleLines(HANDLE input);
  // A console's text, converted to `ansi_cp`.
  HandleLines(std::unique_ptr<ConsoleText> console, UINT ansi_cp);
  bool Next(std::vector<InputLine>* lines) override;

 private:
  // The next bytes into chunk_; false at the end of input.
  bool ReadChunk();
  bool ReadConsoleChunk();

  HANDLE input_ = nullptr;
  std::unique_ptr<ConsoleText> console_;
  UINT ansi_cp_ = 0;
  // A high surrogate that ended a console read: its low half comes next.
  wchar_t held_ = 0;
  bool ended_ = false;
  InputLines cutter_;
  std::string chunk_;
  std::vector<wchar_t> text_;
};
