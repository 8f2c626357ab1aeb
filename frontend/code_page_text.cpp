#include "frontend/code_page_text.h"

std::string ConvertCodePage(const std::string& text, UINT from, UINT to) {
  if (from == to || text.empty()) return text;
  const int length = static_cast<int>(text.size());
  const int wide_length = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
  if (wide_length <= 0) return text;
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(from, 0, text.data(), length, &wide[0], wide_length);
  // UTF-8 and a few others take no flags (an ANSI code page of UTF-8 is a
  // choice Windows 10 offers).
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int converted_length =
      WideCharToMultiByte(to, flags, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (converted_length <= 0) {
    flags = 0;
    converted_length =
        WideCharToMultiByte(to, flags, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  }
  if (converted_length <= 0) return text;
  std::string converted(static_cast<size_t>(converted_length), '\0');
  WideCharToMultiByte(to, flags, wide.data(), wide_length, &converted[0], converted_length, nullptr,
                      nullptr);
  return converted;
}
