#pragma once
// One stand-in simulator (halyard-peer) on one transport, and the runs of
// brindlewave-direct that talk to it: the peer is started with its answer to
// the "sim" subscription, the runs are started in a working folder whose
// Halyard.cfg leads to the peer, and afterwards every run's exit code and
// time and the exact bytes the peer recorded for each connection are
// checked. Runs of one scenario, and of several, go at the same time.
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_cases.h"
#include "direct_run.h"
#include "tests/support/config_places.h"
#include "tests/support/peer_process.h"

namespace e2e_test {

enum class Transport { DefaultPipe, IPv6, IPv4 };
const char* TransportName(Transport transport);
// How GoogleTest shows a transport in test names.
inline void PrintTo(Transport transport, std::ostream* out) { *out << TransportName(transport); }

class PeerScenario {
 public:
  // The peer answers "sim" as the list says. program: the file beside the
  // test program that the runs start.
  PeerScenario(Transport transport, CaseList cases, const char* program = "brindlewave-direct.exe");

  // Starts the peer and writes the working folder's Halyard.cfg.
  ::testing::AssertionResult Start();
  // Starts every run.
  ::testing::AssertionResult Launch();
  // The runs, for WaitAll.
  void AddRunsTo(std::vector<DirectRun*>* all);
  // Checks the runs (after WaitAll) and what the peer recorded.
  void Check();

 private:
  Transport transport_;
  std::string sim_state_;
  std::vector<CommandRun> commands_;
  const char* program_;
  std::vector<std::unique_ptr<DirectRun>> runs_;
  test_support::ScratchFolder folder_{"bw-e2e"};
  test_support::PeerProcess peer_;
};

// Waits up to 20 s for the runs of all scenarios, then checks each.
void RunTogether(std::vector<PeerScenario*> scenarios);

}  // namespace e2e_test
