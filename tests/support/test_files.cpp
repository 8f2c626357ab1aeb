/*
 * Creates, fills and reads the files a test shares with a child process.
 */
#include "tests/support/test_files.h"

#include <stdio.h>

#include "tests/support/test_paths.h"

namespace test_support {

HANDLE InheritableFile(const std::string& path) {
  // TRUE makes the handle inheritable; a child gets it only if CreateProcess is also told to
  // inherit handles.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAll(const std::string& path) {
  if (path.empty()) return std::string();
  // Sharing write access lets this open succeed while a child still holds the file open for
  // writing; without it the result would be empty.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

std::string WriteTempFile(const std::string& stem, const std::string& text) {
  const std::string path = UniqueTempPath(stem, ".txt");
  FILE* f = fopen(path.c_str(), "wb");
  if (f != nullptr) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

}  // namespace test_support
