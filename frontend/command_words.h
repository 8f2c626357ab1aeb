#pragma once
// A session line cut into words exactly as the programs' own command line is
// cut into their arguments: by msvcrt.dll, the C runtime they import (the
// rule of its command-line parser, which later runtimes changed for "" inside
// quotes), so that a line carries the same words as the command line of a
// one-command run:
// - blanks and tabs separate words; any run of them counts as one;
// - a double quote switches quoting on or off and is dropped; inside quotes
//   blanks and tabs are part of the word;
// - inside quotes, "" gives one literal quote and switches quoting off:
//   `"a""b" c` is the one word `a"b c` (later runtimes: `a"b` and `c`);
//   outside quotes "" switches quoting on and off again;
// - 2n backslashes before a double quote give n backslashes, and the quote
//   acts as above; 2n+1 backslashes before a double quote give n backslashes
//   and a literal quote; backslashes before anything else stay as they are;
// - a pair of quotes with nothing in it is an empty word.
// The program name, which the runtime cuts by a rule of its own, has no
// counterpart in a line.
// On a double-byte ANSI code page (932, 936, 949, 950: Japanese, Chinese,
// Korean) msvcrt.dll copies a lead byte and the byte after it together,
// whatever that byte is, so a trail byte of 0x5C is no backslash there:
// `"C:\x\` + 0x95 0x5C + `" next` (the last character is a kanji) is two
// words. The splitter does the same with the lead bytes that `is_lead_byte`
// names (IsAnsiLeadByte, ansi_lead_bytes.h, for a session line); without it,
// every byte stands alone, as on the single-byte code pages. A lead byte that
// ends the line stands alone (the runtime would read past the line's end).
// Portable: no windows.h, so it is also built natively for the fuzzer.
#include <stddef.h>

#include <string>
#include <vector>

using LeadByteTest = bool (*)(unsigned char byte);

std::vector<std::string> SplitCommandWords(const char* line, size_t length,
                                           LeadByteTest is_lead_byte = nullptr);
