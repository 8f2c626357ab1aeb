#pragma once
// What the end-to-end tests share: the folder that leads nowhere, the run of
// every command with nobody to talk to, and the fixture. The command lines
// and what each must do are in command_cases.json (command_cases.h).
#include <string>

#include <gtest/gtest.h>

#include "command_cases.h"
#include "peer_scenario.h"
#include "tests/support/config_places.h"

namespace e2e_test {

// Writes the folder's Halyard.cfg so that every Open goes to a loopback
// address that is not the text 127.0.0.1, on a port where nobody listens:
// one attempt, no fallback to the default pipe or the registered ports.
// False when no such port or no file could be had.
bool ConfigureNobodyToTalkTo(const test_support::ScratchFolder& folder);

// Runs the list "without_simulator" at once in the folder and checks that
// each ends within the bound with its exit code.
void RunEveryCommandWithoutSimulator(const std::string& folder);

// Every test starts with no Halyard.cfg in the Documents folders.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test_support::NoConfigurationInDocuments()); }
};

}  // namespace e2e_test
