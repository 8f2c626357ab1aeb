#include "examination.h"

#include <windows.h>

#include "advice.h"
#include "attempt_log.h"
#include "client/win/open_sequence.h"
#include "client/win/system_config.h"
#include "config_findings.h"
#include "halyard/halyard.h"
#include "library_lookup.h"
#include "registry_findings.h"
#include "sim_probe.h"

namespace doctor {

namespace {

constexpr char kClientName[] = "Brindlewave Doctor";

// With the probe: Halyard_Open, as the programs open (the Open message
// included), then the "sim" question and Halyard_Close. Without: the Open
// sequence alone, and the connection goes again at once.
void Connect(const Options& options, DoctorReport* report) {
  AttemptLog log;
  if (!options.probe) {
    halyard::Connection* connection = nullptr;
    const halyard::OpenStatus status = halyard::OpenConnection(&connection, halyard::kDefaultConfigSection);
    report->attempts = log.attempts();
    report->open_sequence_connected = log.any_connected();
    report->connected = status == halyard::OpenStatus::Connected && connection != nullptr;
    if (report->connected) connection->Teardown();
    report->probe_asked = false;
    return;
  }
  // Auto-reset: each record the connection queues sets it once.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ConnectionHandle handle = nullptr;
  const HRESULT opened = Halyard_Open(&handle, kClientName, nullptr, 0, event, halyard::kDefaultConfigSection);
  report->attempts = log.attempts();
  report->open_sequence_connected = log.any_connected();
  report->open_result = opened;
  report->connected = SUCCEEDED(opened) && handle != nullptr;
  if (report->connected) {
    report->sim = ProbeSimulator(handle, event);
    Halyard_Close(handle);
  }
  if (event != nullptr) CloseHandle(event);
}

}  // namespace

DoctorReport Examine(const Options& options) {
  DoctorReport report;
  halyard::ConfigPlatform& platform = halyard::SystemConfigPlatform();
  FindConfiguration(platform, &report.config);
  FindRegisteredPorts(platform, report.registry);
  Connect(options, &report);
  report.library = FindHalyardLibrary(ProgramBesideDoctor("brindlewave-dll.exe"));
  report.problems = FindProblems(report);
  return report;
}

}  // namespace doctor
