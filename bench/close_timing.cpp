// Measures Halyard_Close at the end of a radio command: opens a connection as
// the front end does (Halyard.cfg of the current directory), sends the
// command's three messages, pauses like the front end, then times the close.
// The close's own 100 ms pause is timed apart (this program routes its
// imported Sleep through a counter), so what lies beyond it is the close's
// work and its wait for the channel object; any other sleep of the close
// would be a step of polling. Nothing else runs meanwhile: a thread watching
// for the channel object would take the processor from the threads timed.
// Usage: close_timing [PAUSE_MS]   (default 5000, the front end's wait)
// Prints one line of name=value figures.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "client/win/client_state.h"
#include "client/win/connection.h"
#include "halyard/halyard.h"
#include "tests/support/sleep_counter.h"

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD pause_ms = argc > 1 ? static_cast<DWORD>(atoi(argv[1])) : 5000;
  if (!test_support::RouteSleepThroughCounter()) {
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
  QueryPerformanceCounter(&closing);
  test_support::StartCountingSleeps(100);
  const HRESULT closed = Halyard_Close(handle);
  QueryPerformanceCounter(&closed_at);
  const test_support::SleepCount sleeps = test_support::StopCountingSleeps();
  const int channels = halyard::LiveChannelCount();
  const int connections = halyard::LiveConnectionCount();
  const double close_ms = Milliseconds(closing, closed_at);
  printf(
      "open_ms=%.1f refs_before_close=%d close_ms=%.2f pause_ms=%.2f beyond_pause_ms=%.2f "
      "pause_sleeps=%ld poll_sleeps=%ld polled=%s close_result=0x%08lx channels_after=%d "
      "connections_after=%d\n",
      Milliseconds(opening, opened_at), static_cast<int>(references), close_ms, sleeps.paused_ms,
      close_ms - sleeps.paused_ms, sleeps.pauses, sleeps.others, sleeps.others > 0 ? "yes" : "no",
      static_cast<unsigned long>(closed), channels, connections);
  return closed == 0 && channels == 0 && connections == 0 && sleeps.pauses == 1 ? 0 : 1;
}
