#pragma once
// What the doctor finds on this machine, under the test's control: the three
// places of Halyard.cfg (the Documents folders of the prefix and a scratch
// folder that serves as the doctor's working folder), the simulator's
// registered ports, and nothing else serving the default pipe (the tests hold
// its lock). Everything a test writes is removed again afterwards.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/config_platform.h"
#include "doctor_run.h"
#include "tests/support/config_places.h"
#include "tests/support/simulator_key.h"

namespace doctor_test {

class DoctorEnvironment : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Halyard.cfg at that place, and its full path.
  void WriteConfig(halyard::ConfigLocation where, const std::string& text);
  std::string ConfigPath(halyard::ConfigLocation where) const;

  // A registered-port value of any type and bytes; RegisterPort writes text
  // as the simulator does (REG_SZ with its terminator).
  void SetRegistryValue(const char* name, DWORD type, const std::string& bytes);
  void RegisterPort(const char* name, const std::string& text);

  // The doctor with these arguments in the working folder; --json is added.
  void RunJson(std::vector<std::string> args, DoctorRun* run);

  const std::string& folder() const { return current_->path(); }

 private:
  std::string shared_folder_;
  std::string personal_folder_;
  std::unique_ptr<test_support::ScratchFolder> current_;
  test_support::SimulatorKeyState simulator_key_;
};

// The "problems" of a JSON report, each as "problem / try".
std::vector<std::string> Problems(const nlohmann::json& report);
// True when a problem's text or its "try" line holds `words`.
bool HasProblem(const nlohmann::json& report, const std::string& words);

// One attempt as "transport target outcome error", for comparing lists.
std::string AttemptLine(const nlohmann::json& attempt);
std::vector<std::string> AttemptLines(const nlohmann::json& report);

// Checks that every attempt has every field with its type.
void ExpectAttemptFields(const nlohmann::json& report);

}  // namespace doctor_test
