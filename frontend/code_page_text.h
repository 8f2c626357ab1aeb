#pragma once
// UTF-16 text in a code page: a session line typed at a console is read as the
// console holds it (UTF-16), while the operations take ANSI text, as the
// command line gives it. A character with no form in the target code page
// becomes '?' (no best-fit look-alike: '?' is in no file name, a look-alike
// may name another file); so does half of a surrogate pair on its own. Text
// that the code page cannot take at all keeps its ASCII characters, each
// other unit a '?', so its lines stay lines.
#include <windows.h>

#include <stddef.h>

#include <string>

std::string ToCodePage(const wchar_t* text, size_t length, UINT to);
