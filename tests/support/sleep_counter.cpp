#include "sleep_counter.h"

#include <stdint.h>

namespace test_support {
namespace {

using SleepFunction = VOID(WINAPI*)(DWORD);
SleepFunction g_real_sleep = nullptr;
volatile LONG g_counting = 0;
DWORD g_thread = 0;
DWORD g_pause_ms = 0;
volatile LONG g_pauses = 0;
volatile LONG g_others = 0;
LONGLONG g_paused_ticks = 0;  // counting thread only

VOID WINAPI CountingSleep(DWORD ms) {
  if (g_counting == 0 || GetCurrentThreadId() != g_thread) {
    g_real_sleep(ms);
    return;
  }
  if (ms != g_pause_ms) {
    InterlockedIncrement(&g_others);
    g_real_sleep(ms);
    return;
  }
  InterlockedIncrement(&g_pauses);
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  g_real_sleep(ms);
  QueryPerformanceCounter(&after);
  g_paused_ticks += after.QuadPart - before.QuadPart;
}

}  // namespace

bool RouteSleepThroughCounter() {
  if (g_real_sleep != nullptr) return true;
  uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (const IMAGE_IMPORT_DESCRIPTOR* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
    const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), "Sleep") != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      g_real_sleep = reinterpret_cast<SleepFunction>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(&CountingSleep);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

void StartCountingSleeps(DWORD pause_ms) {
  g_thread = GetCurrentThreadId();
  g_pause_ms = pause_ms;
  InterlockedExchange(&g_pauses, 0);
  InterlockedExchange(&g_others, 0);
  g_paused_ticks = 0;
  InterlockedExchange(&g_counting, 1);
}

SleepCount StopCountingSleeps() {
  InterlockedExchange(&g_counting, 0);
  SleepCount count;
  count.pauses = g_pauses;
  count.others = g_others;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  count.paused_ms = static_cast<double>(g_paused_ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
  return count;
}

}  // namespace test_support
