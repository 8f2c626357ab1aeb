/*
 * Reads a file from its start into a byte vector. A file longer than `limit` gives its first
 * `limit` bytes and still counts as success.
 */
#include "file_bytes.h"

#include <windows.h>

namespace doctor {

bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = GetFileSizeEx(file, &size) != FALSE;
  if (ok) {
    const size_t wanted = static_cast<uint64_t>(size.QuadPart) < limit ? static_cast<size_t>(size.QuadPart) : limit;
    bytes->resize(wanted);
    size_t done = 0;
    while (ok && done < wanted) {
      DWORD read = 0;
      const DWORD chunk = wanted - done < 0x100000 ? static_cast<DWORD>(wanted - done) : 0x100000;
      // A read that succeeds with zero bytes means the file ended before the size it reported.
      // Treating that as failure also stops the loop from running forever.
      ok = ReadFile(file, bytes->data() + done, chunk, &read, nullptr) != FALSE && read > 0;
      done += read;
    }
  }
  CloseHandle(file);
  return ok;
}

}  // namespace doctor
