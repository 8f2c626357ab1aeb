#include "import_route.h"

#include <stdint.h>

namespace test_support {

bool RouteImport(const char* module, const char* function, void* replacement, void** original) {
  uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (const IMAGE_IMPORT_DESCRIPTOR* d =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), module) != 0) continue;
    const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const IMAGE_IMPORT_BY_NAME* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      *original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

namespace {

using CreateEventFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
CreateEventFunction g_real_create_event = nullptr;
DWORD g_failing_thread = 0;
volatile LONG g_failures_left = 0;
DWORD g_failure_error = 0;

HANDLE WINAPI MaybeFailingCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                                      LPCSTR name) {
  if (GetCurrentThreadId() == g_failing_thread && g_failures_left > 0) {
    InterlockedDecrement(&g_failures_left);
    SetLastError(g_failure_error);
    return nullptr;
  }
  return g_real_create_event(attributes, manual_reset, initial_state, name);
}

}  // namespace

bool RouteCreateEventThroughFailures() {
  if (g_real_create_event != nullptr) return true;
  void* original = nullptr;
  if (!RouteImport("KERNEL32.dll", "CreateEventA", reinterpret_cast<void*>(&MaybeFailingCreateEvent), &original)) {
    return false;
  }
  g_real_create_event = reinterpret_cast<CreateEventFunction>(original);
  return true;
}

void FailNextCreateEvents(int count, DWORD error) {
  g_failing_thread = GetCurrentThreadId();
  g_failure_error = error;
  InterlockedExchange(&g_failures_left, count);
}

}  // namespace test_support
