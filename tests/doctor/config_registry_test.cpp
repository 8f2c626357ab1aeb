// What the doctor reports of the configuration (each of the three files and
// where each merged key came from) and of the simulator's registered ports.
// Nothing serves the simulator here: the doctor runs with --no-probe and
// finds no connection.
#include <string.h>

#include <algorithm>

#include "client/core/config.h"
#include "doctor_environment.h"

namespace doctor_test {
namespace {

using halyard::ConfigLocation;
using nlohmann::json;

struct ConfigCase {
  const char* name;
  const char* texts[3];  // shared, personal, current; nullptr: no file
  const char* files;     // per place: '-' none, 'F' file without [Halyard], 'S' with it
  // Protocol, Address, Port, MaxReceiveSize, DisableNagle: value, and where
  // from: 'D' default, 'S' 'P' 'C' a file, '4' the registered IPv4 port.
  const char* values[5];
  const char* from;
  const char* advice;  // "" for none about the configuration
};

// Test names and failure messages show the case by its name.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const ConfigCase kConfigCases[] = {
  {"NoFiles", {nullptr, nullptr, nullptr}, "---",
   {"Pipe", "", "", "41088", "0"}, "DDDDD", ""},
  {"SharedDocumentsOnly", {"[Halyard]\r\nDisableNagle=1\r\n", nullptr, nullptr}, "S--",
   {"Pipe", "", "", "41088", "1"}, "DDDDS", ""},
  {"PersonalDocumentsOnly", {nullptr, "[Halyard]\r\nMaxReceiveSize=50000\r\n", nullptr}, "-S-",
   {"Pipe", "", "", "50000", "0"}, "DDDPD", ""},
  {"CurrentDirectoryOnly", {nullptr, nullptr, "[Halyard]\r\nPort=doctor-config-pipe\r\n"}, "--S",
   {"Pipe", "", "doctor-config-pipe", "41088", "0"}, "DDCDD", ""},
  {"MergedLaterFileWinsLargestSizeWins",
   {"[Halyard]\r\nAddress=.\r\nPort=from-shared\r\nMaxReceiveSize=60000\r\n",
    "[Halyard]\r\nPort=from-personal\r\nMaxReceiveSize=50000\r\n",
    "[Halyard]\r\nProtocol=Pipe\r\nDisableNagle=0\r\n"}, "SSS",
   {"Pipe", ".", "from-personal", "60000", "0"}, "CSPSC",
   "MaxReceiveSize 50000"},
  {"FileWithoutSection", {nullptr, "[Halyrd]\r\nPort=lost\r\n", nullptr}, "-F-",
   {"Pipe", "", "", "41088", "0"}, "DDDDD", "has no [Halyard] section"},
  {"MaxReceiveSizeAboveCeiling", {nullptr, nullptr, "[Halyard]\r\nMaxReceiveSize=2000000\r\n"}, "--S",
   {"Pipe", "", "", "2000000", "0"}, "DDDCD", "above the ceiling of 1048576 bytes"},
  {"MaxReceiveSizeBelowDefault", {"[Halyard]\r\nMaxReceiveSize=1000\r\n", nullptr, nullptr}, "S--",
   {"Pipe", "", "", "41088", "0"}, "DDDDD", "can only raise the limit"},
  {"ProtocolAfterPortTakesRegisteredPort",
   {"[Halyard]\r\nPort=500\r\n", "[Halyard]\r\nProtocol=IPv4\r\nAddress=127.0.0.2\r\n", nullptr}, "SS-",
   {"IPv4", "127.0.0.2", "{port}", "41088", "0"}, "PP4DD", ""},
};
// clang-format on

const char* const kKeys[] = {"Protocol", "Address", "Port", "MaxReceiveSize", "DisableNagle"};

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

class DoctorConfigTest : public DoctorEnvironment, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(DoctorConfigTest, ReportsFilesAndWhereEachKeyCameFrom) {
  const ConfigCase& c = GetParam();
  // A registered port on which nobody listens, for the case that takes it.
  const std::string port = "1";
  RegisterPort(halyard::kRegisteredPortIPv4, port);
  for (int i = 0; i < 3; ++i) {
    if (c.texts[i] != nullptr) WriteConfig(static_cast<ConfigLocation>(i), c.texts[i]);
  }
  DoctorRun run;
  RunJson({"--no-probe"}, &run);
  const json& report = run.json;
  EXPECT_EQ(run.exit_code, 2u);

  const json& files = report.at("config").at("files");
  ASSERT_EQ(files.size(), 3u) << run.out;
  for (int i = 0; i < 3; ++i) {
    const std::string path = ConfigPath(static_cast<ConfigLocation>(i));
    SCOPED_TRACE(path);
    EXPECT_TRUE(SamePath(files.at(i).at("path").get<std::string>(), path)) << files.at(i).at("path").get<std::string>();
    EXPECT_EQ(files.at(i).at("exists").get<bool>(), c.files[i] != '-');
    EXPECT_EQ(files.at(i).at("has_section").get<bool>(), c.files[i] == 'S');
  }
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(kKeys[k]);
    const json& value = report.at("config").at("values").at(kKeys[k]);
    const std::string expected = strcmp(c.values[k], "{port}") == 0 ? port : c.values[k];
    EXPECT_EQ(value.at("value").get<std::string>(), expected);
    switch (c.from[k]) {
      case 'D':
        EXPECT_EQ(value.at("from").get<std::string>(), "default");
        break;
      case '4':
        EXPECT_EQ(value.at("from").get<std::string>(), "registry Halyard_Port_IPv4");
        break;
      default: {
        const int place = c.from[k] == 'S' ? 0 : c.from[k] == 'P' ? 1 : 2;
        EXPECT_TRUE(SamePath(value.at("from").get<std::string>(), ConfigPath(static_cast<ConfigLocation>(place))))
            << value.at("from").get<std::string>();
      }
    }
  }
  const json& size = report.at("config").at("max_receive_size");
  EXPECT_EQ(size.at("effective").get<double>(),
            std::min(size.at("configured").get<double>(), size.at("ceiling").get<double>()));
  EXPECT_EQ(size.at("ceiling").get<double>(), 1048576);
  if (c.advice[0] != '\0') {
    EXPECT_TRUE(HasProblem(report, c.advice)) << run.out;
  } else {
    for (const std::string& problem : Problems(report)) {
      EXPECT_EQ(problem.find("MaxReceiveSize"), std::string::npos) << problem;
      EXPECT_EQ(problem.find("[Halyard] section"), std::string::npos) << problem;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, DoctorConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& param_info) { return param_info.param.name; });

// What the doctor sees in the current directory's Halyard.cfg beyond the
// values the reader takes. The file of the case is written as bytes; "locked"
// keeps it open without sharing while the doctor runs.
struct FileCase {
  const char* name;
  std::string bytes;
  bool locked;
  const char* field;  // true in the file's JSON; "" for none
  const char* advice;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

const FileCase kFileCases[] = {
    // A reader without trailing comments: the whole text is the value.
    {"CommentAfterValue", "[Halyard]\r\nAddress=   ; TCP: host; pipe: machine\r\nPort=pipe ; name\r\n", false, "",
     "Address in {path} reads \"; TCP: host; pipe: machine\": a ';' after a value does not start a comment"},
    // Windows reads the file as ANSI and misses "\xEF\xBB\xBF[Halyard]".
    {"ByteOrderMark", "\xEF\xBB\xBF[Halyard]\r\nDisableNagle=1\r\n", false, "utf8_bom",
     "{path} starts with a UTF-8 byte order mark"},
    {"OpenElsewhereWithoutSharing", "[Halyard]\r\nDisableNagle=1\r\n", true, "",
     "{path} is there, but could not be read (error 32"},
    {"PlainFile", "; comment lines of their own\r\n[Halyard]\r\nDisableNagle=1\r\n", false, "", ""},
};

class DoctorFileTest : public DoctorEnvironment, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DoctorFileTest, NamesWhatTheReaderCannotSay) {
  const FileCase& c = GetParam();
  WriteConfig(ConfigLocation::CurrentDirectory, c.bytes);
  const std::string path = ConfigPath(ConfigLocation::CurrentDirectory);
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (c.locked) {
    lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  }
  DoctorRun run;
  RunJson({"--no-probe"}, &run);
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  const nlohmann::json& file = run.json.at("config").at("files").at(2);
  EXPECT_EQ(file.at("readable").get<bool>(), !c.locked) << run.out;
  EXPECT_EQ(file.at("read_error").get<double>(), c.locked ? 32 : 0) << run.out;
  EXPECT_EQ(file.at("utf8_bom").get<bool>(), std::string(c.field) == "utf8_bom") << run.out;
  EXPECT_FALSE(file.at("txt_beside").get<bool>());
  const nlohmann::json& commented = file.at("values_with_semicolon");
  if (std::string(c.name) == "CommentAfterValue") {
    ASSERT_EQ(commented.size(), 2u) << run.out;
    EXPECT_EQ(commented.at(0).at("key").get<std::string>(), "Address");
    EXPECT_EQ(commented.at(1).at("key").get<std::string>(), "Port");
    EXPECT_EQ(commented.at(1).at("value").get<std::string>(), "pipe ; name");
  } else {
    EXPECT_EQ(commented.size(), 0u) << run.out;
  }
  std::string advice = c.advice;
  const size_t at = advice.find("{path}");
  if (at != std::string::npos) advice.replace(at, 6, file.at("path").get<std::string>());
  if (!advice.empty()) {
    EXPECT_TRUE(HasProblem(run.json, advice)) << run.out;
  }
  for (const std::string& problem : Problems(run.json)) {
    if (advice.empty()) {
      EXPECT_EQ(problem.find(file.at("path").get<std::string>()), std::string::npos) << problem;
    }
    // A file that does not open is not also said to lack its section.
    if (c.locked) {
      EXPECT_EQ(problem.find("[Halyard] section"), std::string::npos) << problem;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DoctorFileTest, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& param_info) { return param_info.param.name; });

TEST_F(DoctorEnvironment, NamesHalyardCfgTxtWhereHalyardCfgIsMissing) {
  const std::string path = ConfigPath(ConfigLocation::CurrentDirectory) + ".txt";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
  DoctorRun run;
  RunJson({"--no-probe"}, &run);
  DoctorRun text;
  ASSERT_TRUE(RunDoctor({"--no-probe"}, folder(), &text));
  DeleteFileA(path.c_str());
  const nlohmann::json& files = run.json.at("config").at("files");
  EXPECT_FALSE(files.at(2).at("exists").get<bool>());
  EXPECT_TRUE(files.at(2).at("txt_beside").get<bool>()) << run.out;
  EXPECT_FALSE(files.at(1).at("txt_beside").get<bool>());
  EXPECT_TRUE(HasProblem(run.json, "rename it to Halyard.cfg")) << run.out;
  EXPECT_NE(text.out.find("not there (but Halyard.cfg.txt is)"), std::string::npos) << text.out;
}

struct RegistryCase {
  const char* name;
  DWORD type;         // REG_NONE: leave the value out
  std::string bytes;  // as stored
  const char* value;  // what the report shows; nullptr: null
  const char* state;
  const char* why;  // part of the reason; "" for none
};

// Test names and failure messages show the case by its name.
void PrintTo(const RegistryCase& c, std::ostream* out) { *out << c.name; }

std::string Text(const char* text) { return std::string(text, strlen(text) + 1); }

const RegistryCase kRegistryCases[] = {
    {"Absent", REG_NONE, "", nullptr, "absent", "missing"},
    {"PortNumber", REG_SZ, Text("4711"), "4711", "present", ""},
    {"NotANumber", REG_SZ, Text("port"), "port", "unusable", "not a port number"},
    {"OutOfRange", REG_SZ, Text("70000"), "70000", "unusable", "not a port number"},
    {"Empty", REG_SZ, Text(""), "", "unusable", "empty"},
    {"TooLong", REG_SZ, Text("123456789012345678901"), "123456789012345678901", "unusable", "at most 19"},
    {"Dword", REG_DWORD, std::string("\x67\x12\x00\x00", 4), "4711", "unusable", "REG_DWORD"},
};

class DoctorRegistryTest : public DoctorEnvironment, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(DoctorRegistryTest, ReportsEachRegisteredPort) {
  const RegistryCase& c = GetParam();
  // The same value under both names: each is judged on its own.
  for (const char* name : {halyard::kRegisteredPortIPv4, halyard::kRegisteredPortIPv6}) {
    if (c.type != REG_NONE) SetRegistryValue(name, c.type, c.bytes);
  }
  DoctorRun run;
  RunJson({"--no-probe"}, &run);
  const json& report = run.json;
  for (const char* name : {halyard::kRegisteredPortIPv4, halyard::kRegisteredPortIPv6}) {
    SCOPED_TRACE(name);
    if (c.value == nullptr) {
      EXPECT_TRUE(report.at("registry").at(name).is_null()) << run.out;
    } else {
      EXPECT_EQ(report.at("registry").at(name).get<std::string>(), c.value) << run.out;
    }
    EXPECT_EQ(report.at("registry_state").at(name).at("state").get<std::string>(), c.state);
    EXPECT_NE(report.at("registry_state").at(name).at("why").get<std::string>().find(c.why), std::string::npos)
        << report.at("registry_state").at(name).at("why").get<std::string>();
  }
  const bool unusable = std::string(c.state) == "unusable";
  EXPECT_EQ(HasProblem(report, "the IPv4 port in the registry (Halyard_Port_IPv4) is of no use"), unusable) << run.out;
  EXPECT_EQ(HasProblem(report, "the IPv6 port in the registry (Halyard_Port_IPv6) is of no use"), unusable) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Values, DoctorRegistryTest, ::testing::ValuesIn(kRegistryCases),
                         [](const ::testing::TestParamInfo<RegistryCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
}  // namespace doctor_test
