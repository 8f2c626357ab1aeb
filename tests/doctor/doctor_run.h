#pragma once
// One run of brindlewave-doctor.exe as a child process: its arguments, its
// working folder, its standard output and error caught in files, its exit
// code and how long it took; with --json, the output parsed.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace doctor_test {

struct DoctorRun {
  DWORD exit_code = 0;
  double elapsed_ms = 0;
  std::string out;
  std::string err;
  nlohmann::json json;  // null unless --json was given
};

// The doctor beside the test program.
std::string DoctorBesideTest();

// Runs `program` with `args` in `folder` and waits up to 30 s. With --json
// among the arguments the output of a run that got past its command line
// must parse as JSON.
::testing::AssertionResult RunDoctor(const std::vector<std::string>& args, const std::string& folder, DoctorRun* run,
                                     const std::string& program = DoctorBesideTest());

}  // namespace doctor_test
