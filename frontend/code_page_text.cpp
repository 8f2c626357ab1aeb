#include "frontend/code_page_text.h"

std::string ToCodePage(const wchar_t* text, size_t length, UINT to) {
  if (length == 0) return std::string();
  const int wide_length = static_cast<int>(length);
  // UTF-8 and a few others take no flags (an ANSI code page of UTF-8 is a
  // choice Windows 10 offers).
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int converted_length =
      WideCharToMultiByte(to, flags, text, wide_length, nullptr, 0, nullptr, nullptr);
  if (converted_length <= 0) {
    flags = 0;
    converted_length =
        WideCharToMultiByte(to, flags, text, wide_length, nullptr, 0, nullptr, nullptr);
  }
  if (converted_length <= 0) {
    std::string ascii(length, '?');
    for (size_t i = 0; i < length; ++i) {
      if (text[i] < 0x80) ascii[i] = static_cast<char>(text[i]);
    }
    return ascii;
  }
  std::string converted(static_cast<size_t>(converted_length), '\0');
  WideCharToMultiByte(to, flags, text, wide_length, &converted[0], converted_length, nullptr,
                      nullptr);
  return converted;
}
