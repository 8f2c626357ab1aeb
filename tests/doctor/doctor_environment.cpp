/*
 * Puts the places the doctor reads into a known state before a test, clears away what the test
 * left there, and turns the doctor's JSON report into lines that tests can compare. SetUp finds
 * the two Documents folders first, because ConfigPath, WriteConfig and TearDown build their paths
 * on them, then creates the scratch folder in which RunJson starts the doctor. The free functions
 * work on the parsed report alone and read it with at(), so a missing member throws instead of
 * passing as empty.
 */
#include "doctor_environment.h"

namespace doctor_test {

using nlohmann::json;

void DoctorEnvironment::SetUp() {
  ASSERT_TRUE(test_support::DocumentsInPrefix(&shared_folder_, &personal_folder_));
  for (const std::string& folder : {shared_folder_, personal_folder_}) {
    ASSERT_EQ(GetFileAttributesA((folder + "\\Halyard.cfg").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a stale " << folder << "\\Halyard.cfg would change what the doctor reads";
  }
  // Comes before the ports are removed, so that what TearDown restores is the state from before
  // the test.
  simulator_key_.Remember();
  test_support::RemoveRegisteredPorts();
  current_.reset(new test_support::ScratchFolder("bw-doctor"));
  ASSERT_TRUE(current_->created()) << current_->path();
}

void DoctorEnvironment::TearDown() {
  for (const std::string& folder : {shared_folder_, personal_folder_}) {
    // GoogleTest calls TearDown even when SetUp stopped at a failed assertion. With a folder still
    // empty, the path would be "\Halyard.cfg", in the root of the current drive; current_ can be
    // null below for the same reason.
    if (!folder.empty()) {
      EXPECT_TRUE(test_support::DeleteIfThere(folder + "\\Halyard.cfg"));
    }
  }
  test_support::RemoveRegisteredPorts();
  simulator_key_.Restore();
  if (current_) {
    EXPECT_TRUE(current_->Remove()) << current_->path() << " is not empty";
  }
}

std::string DoctorEnvironment::ConfigPath(halyard::ConfigLocation where) const {
  switch (where) {
    case halyard::ConfigLocation::SharedDocuments:
      return shared_folder_ + "\\Halyard.cfg";
    case halyard::ConfigLocation::PersonalDocuments:
      return personal_folder_ + "\\Halyard.cfg";
    case halyard::ConfigLocation::CurrentDirectory:
      break;
  }
  // Reached by break, so the function also returns a path for a value outside the enumeration.
  // Needs the scratch folder that SetUp made.
  return current_->ConfigPath();
}

void DoctorEnvironment::WriteConfig(halyard::ConfigLocation where, const std::string& text) {
  ASSERT_TRUE(test_support::WriteFileText(ConfigPath(where), text));
}

void DoctorEnvironment::SetRegistryValue(const char* name, DWORD type, const std::string& bytes) {
  ASSERT_TRUE(test_support::SetSimulatorValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size()))) << name;
}

void DoctorEnvironment::RegisterPort(const char* name, const std::string& text) {
  // The extra byte is the terminating zero of c_str(): "500" is stored as 4 bytes.
  SetRegistryValue(name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

void DoctorEnvironment::RunJson(std::vector<std::string> args, DoctorRun* run) {
  args.insert(args.begin(), "--json");
  ASSERT_TRUE(RunDoctor(args, folder(), run)) << run->err;
  // Also fails for a refused command line, whose json stays null. An ASSERT leaves only this
  // function, so the calling test goes on after it.
  ASSERT_TRUE(run->json.is_object()) << run->out;
}

std::vector<std::string> Problems(const json& report) {
  std::vector<std::string> lines;
  for (const json& problem : report.at("problems")) {
    lines.push_back(problem.at("problem").get<std::string>() + " / " + problem.at("try").get<std::string>());
  }
  return lines;
}

bool HasProblem(const json& report, const std::string& words) {
  for (const std::string& line : Problems(report)) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string AttemptLine(const json& attempt) {
  // Through long long, an error of 2 reads "2"; to_string of the double would give "2.000000".
  return attempt.at("transport").get<std::string>() + " " + attempt.at("target").get<std::string>() + " " +
         attempt.at("outcome").get<std::string>() + " " +
         std::to_string(static_cast<long long>(attempt.at("error").get<double>()));
}

std::vector<std::string> AttemptLines(const json& report) {
  std::vector<std::string> lines;
  for (const json& attempt : report.at("attempts")) lines.push_back(AttemptLine(attempt));
  return lines;
}

void ExpectAttemptFields(const json& report) {
  ASSERT_TRUE(report.at("attempts").is_array());
  for (const json& attempt : report.at("attempts")) {
    SCOPED_TRACE(AttemptLine(attempt));
    EXPECT_TRUE(attempt.at("transport").is_string());
    EXPECT_TRUE(attempt.at("target").is_string());
    EXPECT_TRUE(attempt.at("outcome").is_string());
    EXPECT_TRUE(attempt.at("error").is_number());
    EXPECT_TRUE(attempt.at("message").is_string());
    // Ends the check here because get<double>() on the next line throws for a value that is no
    // number.
    ASSERT_TRUE(attempt.at("ms").is_number());
    EXPECT_GE(attempt.at("ms").get<double>(), 0);
    // A failure carries the system's own words for its error.
    if (attempt.at("outcome").get<std::string>() == "failed") {
      EXPECT_NE(attempt.at("message").get<std::string>(), "");
    }
  }
}

}  // namespace doctor_test
