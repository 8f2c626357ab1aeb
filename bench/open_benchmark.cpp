// How long one Open takes when nothing is there to find: no "Halyard.cfg", no
// registered ports, no simulator. None of the four failed attempts opens
// anything, so none pays the close's pause. Prints the figures; not a test.
//   open_benchmark [runs]   (default 5)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "client/win/open_seams.h"
#include "client/win/open_sequence.h"

namespace {

void CountAttempt(const halyard::OpenAttempt&, void* context) { ++*static_cast<int*>(context); }

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 5;
  if (runs <= 0) {
    fprintf(stderr, "usage: open_benchmark [runs]\n");
    return 2;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  int attempts = 0;
  halyard::OpenSeams seams;
  seams.observer = &CountAttempt;
  seams.observer_context = &attempts;
  halyard::SetOpenSeams(seams);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    attempts = 0;
    halyard::Connection* connection = nullptr;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const halyard::OpenStatus status = halyard::OpenConnection(&connection, 0);
    QueryPerformanceCounter(&end);
    const double ms = Milliseconds(start, end, frequency);
    times.push_back(ms);
    printf("run %d: %.1f ms, %d attempts, status %d\n", run + 1, ms, attempts, static_cast<int>(status));
    if (connection != nullptr) {
      // Something answered: the figure is not the one asked for.
      printf("  connected: a simulator, a configuration file or a registered port is present\n");
      connection->Teardown();
    }
  }
  std::sort(times.begin(), times.end());
  printf("OpenConnection with nothing running, %d runs: min %.1f ms, median %.1f ms, max %.1f ms\n", runs,
         times.front(), times[times.size() / 2], times.back());
  return 0;
}
