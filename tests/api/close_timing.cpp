// Measures Halyard_Close at the end of a radio command: opens a connection as
// the front end does (Halyard.cfg of the current directory), sends the
// command's three messages, pauses like the front end, then times the close.
// Whether the close waited for channel objects is seen from outside the
// client: this program routes its own imported Sleep through a counter, so
// every sleep the close makes on the main thread besides its 100 ms pause is
// a step of that wait. A watcher thread notes when the last channel object
// goes.
// Usage: close_timing [PAUSE_MS]   (default 5000, the front end's wait)
// Prints one line of name=value figures.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "client/win/channel.h"
#include "client/win/client_state.h"
#include "client/win/connection.h"
#include "halyard/halyard.h"

namespace {

using SleepFunction = VOID(WINAPI*)(DWORD);
SleepFunction g_real_sleep = nullptr;
DWORD g_main_thread = 0;
volatile LONG g_counting = 0;
LONG g_pause_sleeps = 0;  // Sleep(100) on the main thread
LONG g_other_sleeps = 0;  // any other Sleep on the main thread

VOID WINAPI CountingSleep(DWORD ms) {
  if (g_counting != 0 && GetCurrentThreadId() == g_main_thread) {
    InterlockedIncrement(ms == 100 ? &g_pause_sleeps : &g_other_sleeps);
  }
  g_real_sleep(ms);
}

// Points this program's import of kernel32's Sleep at CountingSleep.
bool RouteSleep() {
  uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleA(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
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

LARGE_INTEGER g_channel_gone = {};
volatile LONG g_watching = 0;

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Spins until no channel object is left and notes the moment.
DWORD WINAPI WatchChannels(void*) {
  while (InterlockedCompareExchange(&g_watching, 0, 0) != 0 && halyard::LiveChannelCount() != 0) {
    YieldProcessor();
  }
  QueryPerformanceCounter(&g_channel_gone);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD pause_ms = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 5000;
  g_main_thread = GetCurrentThreadId();
  if (!RouteSleep()) {
    printf("cannot route Sleep through the counter\n");
    return 1;
  }
  LARGE_INTEGER opening, opened_at, closing, closed_at;
  QueryPerformanceCounter(&opening);
  ConnectionHandle handle = nullptr;
  const HRESULT opened = Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0);
  QueryPerformanceCounter(&opened_at);
  if (opened < 0) {
    printf("open failed: 0x%08lx\n", static_cast<unsigned long>(opened));
    return 1;
  }
  const char text[] = "Tuning COM 1 to 118.30...";
  Halyard_MapClientEventToSimEvent(handle, 1, "COM_RADIO_SET");
  Halyard_TransmitClientEvent(handle, 0, 1, 0x1830, 1, 0x10);
  Halyard_Text(handle, 0x101, 5.0f, 0, sizeof text, text);
  Sleep(pause_ms);

  // References held on the connection just before the close: the handle's,
  // and one per outstanding read or write.
  const int32_t references = reinterpret_cast<halyard::Connection*>(handle)->reference_count();
  g_watching = 1;
  HANDLE watcher = CreateThread(nullptr, 0, WatchChannels, nullptr, 0, nullptr);
  QueryPerformanceCounter(&closing);
  InterlockedExchange(&g_counting, 1);
  const HRESULT closed = Halyard_Close(handle);
  InterlockedExchange(&g_counting, 0);
  QueryPerformanceCounter(&closed_at);
  const int channels = halyard::LiveChannelCount();
  const int connections = halyard::LiveConnectionCount();
  InterlockedExchange(&g_watching, 0);
  if (watcher != nullptr) {
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
  }
  const double close_ms = Milliseconds(closing, closed_at);
  const double gone_ms = Milliseconds(closing, g_channel_gone);
  printf("open_ms=%.1f refs_before_close=%d close_ms=%.2f beyond_pause_ms=%.2f channel_gone_at_ms=%.2f "
         "pause_sleeps=%ld wait_sleeps=%ld waited=%s close_result=0x%08lx channels_after=%d connections_after=%d\n",
         Milliseconds(opening, opened_at), static_cast<int>(references), close_ms, close_ms - 100.0, gone_ms,
         g_pause_sleeps, g_other_sleeps, g_other_sleeps > 0 ? "yes" : "no", static_cast<unsigned long>(closed), channels, connections);
  return closed == 0 && channels == 0 && connections == 0 && g_pause_sleeps == 1 ? 0 : 1;
}
