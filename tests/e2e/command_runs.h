#pragma once
// The command lines the end-to-end tests run and what each must do: exit
// code, least duration and the messages the simulator must receive.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_scenario.h"
#include "tests/support/config_places.h"

namespace e2e_test {

// Against a simulator that answers "sim" with data 1: a radio command,
// LoadFlight, Message with an empty text, an unknown word, and SimRunning
// (exit 2).
std::vector<CommandRun> CommandsForRunningSimulator();
// SimRunning alone, against a simulator that answers data 0 (exit 1 at once)
// or does not answer (exit 1 after the probe's window).
std::vector<CommandRun> SimRunningAnsweredStopped();
std::vector<CommandRun> SimRunningNotAnswered();
// Every command word, and an unknown one, with nobody to talk to: exit 0,
// no messages.
std::vector<CommandRun> EveryCommandWithoutSimulator();

}  // namespace e2e_test

namespace e2e_test {

// Writes the folder's Halyard.cfg so that every Open goes to a loopback
// address that is not the text 127.0.0.1, on a port where nobody listens:
// one attempt, no fallback to the default pipe or the registered ports.
// False when no such port or no file could be had.
bool ConfigureNobodyToTalkTo(const test_support::ScratchFolder& folder);

// Runs EveryCommandWithoutSimulator() at once in the folder and checks that
// each ends within the bound with exit code 0.
void RunEveryCommandWithoutSimulator(const std::string& folder);

// Every test starts with no Halyard.cfg in the Documents folders.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_support::NoConfigurationInDocuments()); }
};

}  // namespace e2e_test
