#include "doctor_environment.h"

namespace doctor_test {

using test_support::JsonValue;

void DoctorEnvironment::SetUp() {
  ASSERT_TRUE(test_support::DocumentsInPrefix(&shared_folder_, &personal_folder_));
  for (const std::string& folder : {shared_folder_, personal_folder_}) {
    ASSERT_EQ(GetFileAttributesA((folder + "\\Halyard.cfg").c_str()), INVALID_FILE_ATTRIBUTES)
        << "a stale " << folder << "\\Halyard.cfg would change what the doctor reads";
  }
  simulator_key_.Remember();
  test_support::RemoveRegisteredPorts();
  current_.reset(new test_support::ScratchFolder("bw-doctor"));
  ASSERT_TRUE(current_->created()) << current_->path();
}

void DoctorEnvironment::TearDown() {
  for (const std::string& folder : {shared_folder_, personal_folder_}) {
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
  return current_->ConfigPath();
}

void DoctorEnvironment::WriteConfig(halyard::ConfigLocation where, const std::string& text) {
  ASSERT_TRUE(test_support::WriteFileText(ConfigPath(where), text));
}

void DoctorEnvironment::SetRegistryValue(const char* name, DWORD type, const std::string& bytes) {
  ASSERT_TRUE(test_support::SetSimulatorValue(name, type, bytes.data(), static_cast<DWORD>(bytes.size()))) << name;
}

void DoctorEnvironment::RegisterPort(const char* name, const std::string& text) {
  SetRegistryValue(name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

void DoctorEnvironment::RunJson(std::vector<std::string> args, DoctorRun* run) {
  args.insert(args.begin(), "--json");
  ASSERT_TRUE(RunDoctor(args, folder(), run)) << run->err;
  ASSERT_TRUE(run->json.is_object()) << run->out;
}

std::vector<std::string> Problems(const JsonValue& report) {
  std::vector<std::string> lines;
  for (const JsonValue& problem : report["problems"].array()) {
    lines.push_back(problem["problem"].string() + " / " + problem["try"].string());
  }
  return lines;
}

bool HasProblem(const JsonValue& report, const std::string& words) {
  for (const std::string& line : Problems(report)) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

std::string AttemptLine(const JsonValue& attempt) {
  return attempt["transport"].string() + " " + attempt["target"].string() + " " + attempt["outcome"].string() + " " +
         std::to_string(static_cast<long long>(attempt["error"].number()));
}

std::vector<std::string> AttemptLines(const JsonValue& report) {
  std::vector<std::string> lines;
  for (const JsonValue& attempt : report["attempts"].array()) lines.push_back(AttemptLine(attempt));
  return lines;
}

void ExpectAttemptFields(const JsonValue& report) {
  ASSERT_TRUE(report["attempts"].is_array());
  for (const JsonValue& attempt : report["attempts"].array()) {
    SCOPED_TRACE(AttemptLine(attempt));
    EXPECT_TRUE(attempt["transport"].is_string());
    EXPECT_TRUE(attempt["target"].is_string());
    EXPECT_TRUE(attempt["outcome"].is_string());
    EXPECT_TRUE(attempt["error"].is_number());
    EXPECT_TRUE(attempt["message"].is_string());
    ASSERT_TRUE(attempt["ms"].is_number());
    EXPECT_GE(attempt["ms"].number(), 0);
    // A failure carries the system's own words for its error.
    if (attempt["outcome"].string() == "failed") {
      EXPECT_NE(attempt["message"].string(), "");
    }
  }
}

}  // namespace doctor_test
