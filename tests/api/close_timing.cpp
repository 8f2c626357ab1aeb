// Measures Halyard_Close at the end of a radio command: opens a connection as
// the front end does (Halyard.cfg of the current directory), sends the
// command's three messages, pauses like the front end, then times the close
// and reads the live channel and connection counts right after it. A close
// that took 350 ms or more (the 100 ms pause plus at least one 250 ms step)
// waited for channel objects to go.
// Usage: close_timing [PAUSE_MS]   (default 5000, the front end's wait)
// Prints one line: open_ms=... close_ms=... channels_after=N connections_after=N waited=yes|no
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "client/channel.h"
#include "client/client_state.h"
#include "frontend/halyard_api.h"

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD pause_ms = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 5000;
  LARGE_INTEGER t0, t1, t2, t3;
  QueryPerformanceCounter(&t0);
  ConnectionHandle handle = nullptr;
  const HRESULT opened = Halyard_Open(&handle, "Brindlewave", nullptr, 0, nullptr, 0);
  QueryPerformanceCounter(&t1);
  if (opened < 0) {
    printf("open failed: 0x%08lx\n", static_cast<unsigned long>(opened));
    return 1;
  }
  const char text[] = "Tuning COM 1 to 118.30...";
  Halyard_MapClientEventToSimEvent(handle, 1, "COM_RADIO_SET");
  Halyard_TransmitClientEvent(handle, 0, 1, 0x1830, 1, 0x10);
  Halyard_Text(handle, 0x101, 5.0f, 0, sizeof text, text);
  Sleep(pause_ms);
  QueryPerformanceCounter(&t2);
  const HRESULT closed = Halyard_Close(handle);
  QueryPerformanceCounter(&t3);
  const int channels = halyard::LiveChannelCount();
  const int connections = halyard::LiveConnectionCount();
  const double close_ms = Milliseconds(t2, t3);
  printf("open_ms=%.1f close_ms=%.1f close_result=0x%08lx channels_after=%d connections_after=%d waited=%s\n",
         Milliseconds(t0, t1), close_ms, static_cast<unsigned long>(closed), channels, connections,
         close_ms >= 350.0 ? "yes" : "no");
  return closed == 0 && channels == 0 && connections == 0 ? 0 : 1;
}
