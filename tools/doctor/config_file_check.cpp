/*
 * Opens a file just long enough to read its first three bytes, and tells files from folders by
 * their attributes.
 */
#include "config_file_check.h"

#include <windows.h>

namespace doctor {

ConfigFileStart CheckConfigFileStart(const std::string& path) {
  ConfigFileStart start;
  // Shared as the profile reader and an editor would have it.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    start.error = GetLastError();
    return start;
  }
  unsigned char head[3] = {};
  DWORD read = 0;
  if (!ReadFile(file, head, sizeof head, &read, nullptr)) {
    // Saved before CloseHandle, which may change the last error.
    start.error = GetLastError();
    CloseHandle(file);
    return start;
  }
  CloseHandle(file);
  start.readable = true;
  // A shorter file still reads successfully, with fewer than three bytes, so an empty file is
  // readable and has no mark.
  start.utf8_bom = read == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  return start;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace doctor
