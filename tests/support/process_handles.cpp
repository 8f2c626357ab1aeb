/*
 * Counts this process's open handles, first with the direct call and, if that fails or reports
 * zero, by walking the system-wide handle table and picking out the entries with this process's
 * id.
 */
#include "tests/support/process_handles.h"

#include <windows.h>
#include <winternl.h>

#include <stdlib.h>

namespace test_support {

long ProcessHandleCount() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
    return static_cast<long>(count);
  }
  // SYSTEM_HANDLE_INFORMATION, class 16.
  struct Entry {
    ULONG process_id;
    BYTE object_type;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  struct Table {
    ULONG count;
    // The table really holds `count` entries; they run on past this declared one into the rest of
    // the buffer.
    Entry entries[1];
  };
  using QueryFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  QueryFn query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  ULONG size = 1 << 20;
  // The table's size isn't known beforehand, so a failed query is repeated with twice the room,
  // from 1 MiB up to 128 MiB.
  for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
    void* buffer = malloc(size);
    if (buffer == nullptr) return -1;
    ULONG needed = 0;
    const NTSTATUS status = query(16, buffer, size, &needed);
    if (status == 0) {
      const Table* table = static_cast<const Table*>(buffer);
      long mine = 0;
      for (ULONG i = 0; i < table->count; ++i) {
        if (table->entries[i].process_id == GetCurrentProcessId()) ++mine;
      }
      free(buffer);
      return mine;
    }
    free(buffer);
  }
  return -1;
}

}  // namespace test_support
