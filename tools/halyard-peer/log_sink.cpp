/*
 * Writes log lines to one Windows handle, standard output until OpenFile puts a file in its place,
 * under a critical section that keeps lines from different threads apart.
 */
#include "log_sink.h"

namespace halyard_peer {

LogSink::LogSink() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)) { InitializeCriticalSection(&lock_); }

LogSink::~LogSink() {
  if (owned_) CloseHandle(handle_);
  DeleteCriticalSection(&lock_);
}

bool LogSink::OpenFile(const std::string& path, DWORD* error) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  // Set without the lock, so OpenFile must come before other threads start to call Write.
  handle_ = h;
  owned_ = true;
  return true;
}

void LogSink::Write(const std::string& line) {
  EnterCriticalSection(&lock_);
  const char* p = line.data();
  DWORD left = static_cast<DWORD>(line.size());
  while (left > 0 && handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    // WriteFile may take part of the bytes; the loop sends the remainder.
    if (!WriteFile(handle_, p, left, &written, nullptr) || written == 0) break;
    p += written;
    left -= written;
  }
  LeaveCriticalSection(&lock_);
}

}  // namespace halyard_peer
