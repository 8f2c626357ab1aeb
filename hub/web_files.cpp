/*
 * Reads panel files from one folder. Open records the folder's final path, with links resolved,
 * and Read opens a file first and then compares that open file's own final path with it, so the
 * decision rests on what was really opened and not on the requested text. Until Open has
 * succeeded, Read returns false.
 */
#include "hub/web_files.h"

#include <wchar.h>

#include <vector>

namespace {

// Panel pages are small; a larger file is not one.
constexpr LONGLONG kMaxFileBytes = LONGLONG{16} * 1024 * 1024;

std::wstring FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return std::wstring();
    // When the buffer is too small, n is the size needed with the terminator, so the second try
    // has room; when it fits, n leaves the terminator out.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return std::wstring();
}

bool Wide(const std::string& utf8, std::wstring* out) {
  if (utf8.empty()) return false;
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  out->assign(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &(*out)[0], n);
  return true;
}

}  // namespace

bool PanelFolder::OpenBesideProgram() {
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path cut short fills the whole buffer, so n equal to its size is a failure.
  if (n == 0 || n >= path.size()) return false;
  std::wstring folder(path.data(), n);
  const size_t slash = folder.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  folder.resize(slash + 1);
  return Open(folder + L"panels");
}

bool PanelFolder::Open(const std::wstring& folder) {
  // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS; no access rights are needed to
  // ask for its path.
  HANDLE handle = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  final_ = FinalPath(handle);
  CloseHandle(handle);
  if (final_.empty()) return false;
  folder_ = folder;
  return true;
}

bool PanelFolder::Read(const std::string& relative, std::string* body) const {
  std::wstring name;
  if (folder_.empty() || !Wide(relative, &name)) return false;
  // Sharing for reading only keeps writers out while the file is open, so the size taken below
  // still holds at the read.
  HANDLE file = CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  BY_HANDLE_FILE_INFORMATION info = {};
  LARGE_INTEGER size = {};
  const std::wstring final_path = FinalPath(file);
  // Inside the folder: its final path, a separator, and more (compared
  // without regard to case, as the file system does).
  const bool inside = final_path.size() > final_.size() + 1 &&
                      _wcsnicmp(final_path.c_str(), final_.c_str(), final_.size()) == 0 &&
                      final_path[final_.size()] == L'\\';
  if (inside && GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart <= kMaxFileBytes) {
    body->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file succeeds without a read. After a failed read body has already been
    // overwritten, so use it only on true.
    ok = size.QuadPart == 0 ||
         (ReadFile(file, &(*body)[0], static_cast<DWORD>(size.QuadPart), &got, nullptr) && got == size.QuadPart);
  }
  CloseHandle(file);
  return ok;
}
