#include "frontend/dispatcher.h"

#include <string>

#include "frontend/probe.h"
#include "frontend/radio.h"

namespace {

std::string Argument(int argc, char** argv, int index) {
  if (index < argc && argv[index] != nullptr) return argv[index];
  return std::string();
}

}  // namespace

int RunCommand(int argc, char** argv, const HalyardOps& ops, FrontendClock& clock) {
  if (argc < 2 || argc > 4) return 0;

  ConnectionHandle handle = nullptr;
  if (ops.Open(&handle, kClientName, nullptr, 0, nullptr, 0) < 0) return 0;

  const std::string word = Argument(argc, argv, 1);
  std::string text;

  if (word == "SimRunning") {
    return RunProbe(handle, ops, clock);
  } else if (word == "LoadFlight") {
    const std::string path = Argument(argc, argv, 2);
    ops.FlightLoad(handle, path.c_str());
    text = "Loading flight " + path + " ...";
  } else if (word == "LoadFlightPlan") {
    const std::string path = Argument(argc, argv, 2);
    ops.FlightPlanLoad(handle, path.c_str());
    text = "Flightplan " + path + " loaded";
  } else if (word == "Message") {
    text = Argument(argc, argv, 2);
  } else if (const TuningRow* course = FindCourseRow(word)) {
    text = RunCourseRow(*course, handle, ops, Argument(argc, argv, 2));
  } else {
    // Every word that reaches this point has its frequency value computed,
    // also one that then matches no row.
    const uint32_t frequency = DigitsToBcd(Argument(argc, argv, 2));
    if (const TuningRow* radio = FindRadioRow(word)) {
      text = RunRadioRow(*radio, handle, ops, frequency, Argument(argc, argv, 3));
    }
  }

  ops.Text(handle, kTextType, kTextSeconds, 0, static_cast<uint32_t>(text.size() + 1),
           text.c_str());
  clock.Sleep(kCloseDelayMs);
  ops.Close(handle);
  return 0;
}
