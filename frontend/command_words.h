#pragma once
// A session line cut into words the way the C runtime cuts a program's
// command line into its arguments, so that a line carries the same words as
// the command line of a one-command run:
// - blanks and tabs separate words; any run of them counts as one;
// - a double quote switches quoting on or off and is dropped; inside quotes
//   blanks and tabs are part of the word, and "" gives one literal quote
//   (quoting stays on);
// - 2n backslashes before a double quote give n backslashes, and the quote
//   acts as above; 2n+1 backslashes before a double quote give n backslashes
//   and a literal quote; backslashes before anything else stay as they are;
// - a pair of quotes with nothing in it is an empty word.
// Portable: no windows.h, so it is also built natively for the fuzzer.
#include <stddef.h>

#include <string>
#include <vector>

std::vector<std::string> SplitCommandWords(const char* line, size_t length);
