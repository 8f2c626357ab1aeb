#include "frontend/handle_lines.h"

#include "frontend/code_page_text.h"

HandleLines::HandleLines(HANDLE input, bool console, UINT console_cp, UINT ansi_cp)
    : input_(input), console_(console), console_cp_(console_cp), ansi_cp_(ansi_cp), buffer_(4096) {}

bool HandleLines::Next(std::vector<InputLine>* lines) {
  if (ended_) return false;
  const size_t first = lines->size();
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) {
      if (console_ && GetLastError() == ERROR_OPERATION_ABORTED) continue;
      break;  // a broken pipe or a bad handle: the end of input
    }
    if (got == 0) break;
    cutter_.Feed(buffer_.data(), got, lines);
    if (console_) {
      for (size_t i = first; i < lines->size(); ++i) {
        InputLine& line = (*lines)[i];
        if (line.text == "\x1a") {
          lines->resize(i);
          ended_ = true;
          return false;
        }
        // A line cut at its limit is refused as it is.
        if (!line.too_long) line.text = ConvertCodePage(line.text, console_cp_, ansi_cp_);
      }
    }
    // Bytes that end no line are not handed over: a hand-over wakes the
    // session for nothing.
    if (lines->size() > first) return true;
  }
  cutter_.Finish(lines);
  ended_ = true;
  return false;
}
