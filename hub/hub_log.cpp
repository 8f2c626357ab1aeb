/*
 * Hands each line to standard error in one write under a process-wide lock, so that lines from
 * several threads do not mix.
 */
#include "hub/hub_log.h"

#include <windows.h>

namespace {

SRWLOCK g_log_lock = SRWLOCK_INIT;

}  // namespace

void WriteHubLog(const std::string& json_line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  AcquireSRWLockExclusive(&g_log_lock);
  DWORD written = 0;
  WriteFile(error, json_line.data(), static_cast<DWORD>(json_line.size()), &written, nullptr);
  ReleaseSRWLockExclusive(&g_log_lock);
}
