// Where brindlewave-dll's Halyard.dll would come from, seen from a doctor in
// different folders: the test build's (the stand-in as a private assembly
// beside the programs), a folder with brindlewave-dll but no library, and a
// folder with the doctor alone. And what a bad command line does.
#include <algorithm>

#include "tests/support/config_places.h"
#include "doctor_environment.h"

namespace doctor_test {
namespace {

using nlohmann::json;

std::string BinFolder() {
  const std::string doctor = DoctorBesideTest();
  return doctor.substr(0, doctor.find_last_of('\\'));
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// A temporary folder with copies of some files of the test build; removed
// with them afterwards.
class CopiedPrograms {
 public:
  explicit CopiedPrograms(const std::vector<std::string>& files) : folder_("bw-doctor-copy") {
    for (const std::string& file : files) {
      const std::string target = folder_.path() + "\\" + file;
      if (CopyFileA((BinFolder() + "\\" + file).c_str(), target.c_str(), FALSE)) copied_.push_back(target);
    }
    complete_ = copied_.size() == files.size();
  }
  ~CopiedPrograms() {
    for (const std::string& file : copied_) DeleteFileA(file.c_str());
  }
  bool complete() const { return complete_ && folder_.created(); }
  std::string Path(const char* file) const { return folder_.path() + "\\" + file; }

 private:
  test_support::ScratchFolder folder_;
  std::vector<std::string> copied_;
  bool complete_ = false;
};

TEST_F(DoctorEnvironment, FindsTheStandInLibraryAsAPrivateAssemblyBesideTheProgram) {
  DoctorRun run;
  RunJson({"--no-probe"}, &run);
  const json& library = run.json.at("library");
  ASSERT_TRUE(library.at("found").get<bool>()) << run.out;
  EXPECT_TRUE(SamePath(library.at("path").get<std::string>(), BinFolder() + "\\Halyard.dll"))
      << library.at("path").get<std::string>();
  EXPECT_EQ(library.at("version").get<std::string>(), "4.0.1826.0");
  EXPECT_NE(library.at("how").get<std::string>().find("private assembly Stratowind.Halyard"), std::string::npos)
      << library.at("how").get<std::string>();
  EXPECT_FALSE(HasProblem(run.json, "Halyard.dll")) << run.out;
  // The stand-in is built for the same machine as brindlewave-dll and
  // exports the nine operations by name.
  const char* machine = sizeof(void*) == 8 ? "x86-64" : "i386";
  EXPECT_EQ(library.at("machine").get<std::string>(), machine);
  EXPECT_EQ(library.at("program_machine").get<std::string>(), machine);
  EXPECT_EQ(library["missing_exports"].size(), 0u);
  EXPECT_TRUE(library.at("usable").get<bool>());
  EXPECT_TRUE(SamePath(library.at("private_copy").get<std::string>(), BinFolder() + "\\Halyard.dll"));
  EXPECT_TRUE(library.at("private_copy_used").get<bool>());
}

struct MissingLibraryCase {
  const char* name;
  std::vector<std::string> files;  // copied beside the doctor
  uint32_t error;
  const char* advice;
};

// Test names and failure messages show the case by its name.
void PrintTo(const MissingLibraryCase& c, std::ostream* out) { *out << c.name; }

const MissingLibraryCase kMissingLibraryCases[] = {
    // No assembly: the system would refuse to start brindlewave-dll.
    {"ProgramWithoutLibrary",
     {"brindlewave-doctor.exe", "brindlewave-dll.exe"},
     14001,
     "put Halyard.dll and Stratowind.Halyard.manifest beside brindlewave-dll.exe"},
    {"DoctorAlone", {"brindlewave-doctor.exe"}, 2, "run the doctor from the folder that holds brindlewave-dll.exe"},
};

class DoctorLibraryTest : public DoctorEnvironment, public ::testing::WithParamInterface<MissingLibraryCase> {};

TEST_P(DoctorLibraryTest, SaysWhyTheLibraryIsNotFound) {
  const MissingLibraryCase& c = GetParam();
  CopiedPrograms copy(c.files);
  ASSERT_TRUE(copy.complete());
  DoctorRun run;
  ASSERT_TRUE(RunDoctor({"--json", "--no-probe"}, folder(), &run, copy.Path("brindlewave-doctor.exe")));
  const json& library = run.json.at("library");
  EXPECT_FALSE(library.at("found").get<bool>()) << run.out;
  EXPECT_TRUE(library.at("path").is_null());
  EXPECT_TRUE(library.at("version").is_null());
  EXPECT_EQ(library.at("error").get<double>(), c.error) << run.out;
  EXPECT_TRUE(HasProblem(run.json, c.advice)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Folders, DoctorLibraryTest, ::testing::ValuesIn(kMissingLibraryCases),
                         [](const ::testing::TestParamInfo<MissingLibraryCase>& param_info) {
                           return param_info.param.name;
                         });

class DoctorCommandLineTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DoctorCommandLineTest, BadCommandLineExitsThreeWithUsageOnStandardError) {
  DoctorRun run;
  ASSERT_TRUE(RunDoctor(GetParam(), "", &run));
  EXPECT_EQ(run.exit_code, 3u);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Usage: brindlewave-doctor [--json] [--no-probe]"), std::string::npos) << run.err;
  // The message names the argument that is wrong.
  const std::string& bad = *std::find_if(GetParam().begin(), GetParam().end(), [](const std::string& arg) {
    return arg != "--json" && arg != "--no-probe" && arg != "--help";
  });
  EXPECT_NE(run.err.find("\"" + bad + "\""), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Arguments, DoctorCommandLineTest,
                         ::testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"json"},
                                           std::vector<std::string>{"--json", "--helps"},
                                           std::vector<std::string>{"--help", "-?"},
                                           std::vector<std::string>{"--no-probe", "SimRunning"},
                                           std::vector<std::string>{""}));

// --help, its short forms and --version answer on standard output, exit 0
// and examine nothing.
class DoctorHelpTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DoctorHelpTest, AnswersAndExitsZero) {
  DoctorRun run;
  ASSERT_TRUE(RunDoctor(GetParam(), "", &run));
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  const bool version = std::find(GetParam().begin(), GetParam().end(), "--version") != GetParam().end();
  if (version) {
    // "brindlewave-doctor 1.0.0", with the commit in a git checkout.
    EXPECT_EQ(run.out.rfind(std::string("brindlewave-doctor ") + BW_VERSION, 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  } else {
    EXPECT_EQ(run.out.rfind("Usage: brindlewave-doctor [--json] [--no-probe]", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.out.find("Configuration"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Arguments, DoctorHelpTest,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                           std::vector<std::string>{"/?"},
                                           std::vector<std::string>{"--json", "--no-probe", "--help"},
                                           std::vector<std::string>{"--version"},
                                           std::vector<std::string>{"--version", "--json"}));

TEST_F(DoctorEnvironment, ReportsNameTheVersionFirst) {
  DoctorRun text;
  ASSERT_TRUE(RunDoctor({"--no-probe"}, folder(), &text));
  EXPECT_EQ(text.out.rfind(std::string("Brindlewave doctor ") + BW_VERSION, 0), 0u) << text.out;
  DoctorRun report;
  RunJson({"--no-probe"}, &report);
  EXPECT_EQ(report.json.at("version").get<std::string>().rfind(BW_VERSION, 0), 0u) << report.out;
}

}  // namespace
}  // namespace doctor_test
