#pragma once
// Text from one code page in another, through UTF-16: a session line typed at
// a console comes in the console's input code page (OEM: 850 or 437 in
// Western Europe), while the operations take ANSI text, as the command line
// gives it. A character with no form in the target code page becomes '?' (no
// best-fit look-alike: '?' is in no file name, a look-alike may name another
// file); bytes that are no character in the source code page also become '?'.
// Text that cannot be converted at all stays as it is.
#include <windows.h>

#include <string>

std::string ConvertCodePage(const std::string& text, UINT from, UINT to);
