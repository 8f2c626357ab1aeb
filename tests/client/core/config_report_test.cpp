// The report of where a loaded configuration came from, against an in-memory
// platform: which file gave each key, which files exist and have the
// section, what each file asked for MaxReceiveSize.
#include <gtest/gtest.h>

#include "client/core/config.h"
#include "client/core/config_report.h"
#include "tests/support/fake_config_platform.h"

namespace halyard {
namespace testing_config {
namespace {

constexpr ConfigSource kDefault = ConfigSource::Default;
constexpr ConfigSource kShared = ConfigSource::SharedDocuments;
constexpr ConfigSource kPersonal = ConfigSource::PersonalDocuments;
constexpr ConfigSource kCurrent = ConfigSource::CurrentDirectory;
constexpr ConfigSource kRegisteredIPv4 = ConfigSource::RegisteredIPv4;
constexpr ConfigSource kRegisteredIPv6 = ConfigSource::RegisteredIPv6;

struct ReportCase {
  const char* name;
  const char* shared;  // nullptr: no file there
  const char* personal;
  const char* current;
  // Protocol, Address, Port, MaxReceiveSize, DisableNagle.
  ConfigSource sources[kConfigKeyCount];
  // One letter per file: '-' missing, 'F' file without the section, 'S' file
  // with it.
  const char* files;
  // MaxReceiveSize as each file gives it; -1: not given.
  int64_t asked[kConfigLocationCount];
};

// Test names and failure messages show the case by its name.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const ReportCase kReportCases[] = {
  {"NoFileEverythingDefault", nullptr, nullptr, nullptr,
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "---", {-1, -1, -1}},
  {"EachKeyFromTheLastPlaceThatGivesIt",
   "[Halyard]\nAddress=shared-host\nPort=1\nDisableNagle=1\n",
   "[Halyard]\nAddress=personal-host\nProtocol=IPv6\n",
   "[Halyard]\nProtocol=Pipe\nDisableNagle=0\n",
   // Protocol=IPv6 with a port set swaps it for the registered one (none).
   {kCurrent, kPersonal, kRegisteredIPv6, kDefault, kCurrent}, "SSS", {-1, -1, -1}},
  {"FileWithOtherSectionOnly", nullptr, "[Halyrd]\nPort=9\n", nullptr,
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "-F-", {-1, -1, -1}},
  {"HeadingWithoutLinesIsNoSection", nullptr, nullptr, "[Halyard]\n",
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "--F", {-1, -1, -1}},
  {"UnknownProtocolWordTakesNothing", nullptr, nullptr, "[Halyard]\nProtocol=TCP\n",
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "--S", {-1, -1, -1}},
  {"ProtocolIPv4AfterPortTakesRegisteredPort", "[Halyard]\nPort=500\n", "[Halyard]\nProtocol=IPv4\n",
   nullptr, {kPersonal, kDefault, kRegisteredIPv4, kDefault, kDefault}, "SS-", {-1, -1, -1}},
  {"PortInSameFileBeatsRegisteredPort", "[Halyard]\nPort=500\n", nullptr,
   "[Halyard]\nProtocol=IPv4\nPort=600\n",
   {kCurrent, kDefault, kCurrent, kDefault, kDefault}, "S-S", {-1, -1, -1}},
  {"LargestMaxReceiveSizeStands", "[Halyard]\nMaxReceiveSize=50000\n", nullptr,
   "[Halyard]\nMaxReceiveSize=45000\n",
   {kDefault, kDefault, kDefault, kShared, kDefault}, "S-S", {50000, -1, 45000}},
  {"MaxReceiveSizeBelowDefaultTakesNothing", nullptr, "[Halyard]\nMaxReceiveSize=1000\n", nullptr,
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "-S-", {-1, 1000, -1}},
  {"MaxReceiveSizeWithoutDigitsIsZero", nullptr, nullptr, "[Halyard]\nMaxReceiveSize=large\n",
   {kDefault, kDefault, kDefault, kDefault, kDefault}, "--S", {-1, -1, 0}},
};
// clang-format on

class ConfigReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ConfigReportTest, SourcesAndFiles) {
  const ReportCase& c = GetParam();
  FakeConfigPlatform platform;
  const char* texts[] = {c.shared, c.personal, c.current};
  for (int i = 0; i < kConfigLocationCount; ++i) {
    if (texts[i] != nullptr) platform.AddFile(static_cast<ConfigLocation>(i), texts[i]);
  }
  platform.SetRegistryText(kRegisteredPortIPv4, "4711");

  ConnectionConfig config;
  ConfigReport report;
  LoadConnectionConfig(platform, kDefaultConfigSection, config, &report);

  for (int k = 0; k < kConfigKeyCount; ++k) {
    EXPECT_EQ(report.source[k], c.sources[k]) << ConfigKeyName(static_cast<ConfigKey>(k));
  }
  for (int i = 0; i < kConfigLocationCount; ++i) {
    const ConfigFileReport& file = report.files[i];
    SCOPED_TRACE(file.path);
    EXPECT_TRUE(file.located);
    EXPECT_EQ(std::string(file.path), platform.FilePath(static_cast<ConfigLocation>(i)));
    EXPECT_EQ(file.exists, c.files[i] != '-');
    EXPECT_EQ(file.has_section, c.files[i] == 'S');
    EXPECT_EQ(file.max_receive_size_given, c.asked[i] >= 0);
    if (c.asked[i] >= 0) {
      EXPECT_EQ(file.max_receive_size, static_cast<uint32_t>(c.asked[i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigReportTest, ::testing::ValuesIn(kReportCases),
                         [](const ::testing::TestParamInfo<ReportCase>& param_info) { return param_info.param.name; });

TEST(ConfigReportPlacesTest, PlaceWithoutFolderIsNotLocated) {
  FakeConfigPlatform platform;
  platform.SetFolder(ConfigLocation::PersonalDocuments, nullptr);
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nPort=7\n");
  ConnectionConfig config;
  ConfigReport report;
  LoadConnectionConfig(platform, kDefaultConfigSection, config, &report);
  EXPECT_TRUE(report.files[0].located);
  EXPECT_FALSE(report.files[1].located);
  EXPECT_STREQ(report.files[1].path, "");
  EXPECT_TRUE(report.files[2].exists);
  EXPECT_EQ(report.SourceOf(ConfigKey::Port), kCurrent);
}

TEST(ConfigReportPlacesTest, LoadWithoutReportLooksAtNoSectionAndAReportChangesNothing) {
  FakeConfigPlatform plain;
  FakeConfigPlatform reported;
  for (FakeConfigPlatform* platform : {&plain, &reported}) {
    platform->AddFile(ConfigLocation::SharedDocuments, "[Halyard]\nPort=500\n");
    platform->AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nProtocol=IPv6\nMaxReceiveSize=60000\n");
    platform->SetRegistryText(kRegisteredPortIPv6, "6809");
  }
  ConnectionConfig without;
  LoadConnectionConfig(plain, kDefaultConfigSection, without);
  EXPECT_EQ(plain.section_reads, 0);

  ConnectionConfig with;
  ConfigReport report;
  LoadConnectionConfig(reported, kDefaultConfigSection, with, &report);
  EXPECT_EQ(with.Protocol, without.Protocol);
  EXPECT_STREQ(with.Port, without.Port);
  EXPECT_STREQ(with.Port, "6809");
  EXPECT_EQ(with.MaxReceiveSize, without.MaxReceiveSize);
  EXPECT_EQ(reported.registry_reads, plain.registry_reads);
  EXPECT_EQ(report.SourceOf(ConfigKey::Port), ConfigSource::RegisteredIPv6);
}

TEST(ConfigReportPlacesTest, NoConfigSectionReportsNothing) {
  FakeConfigPlatform platform;
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nPort=7\n");
  ConnectionConfig config;
  ConfigReport report;
  LoadConnectionConfig(platform, kNoConfigSection, config, &report);
  for (const ConfigFileReport& file : report.files) EXPECT_FALSE(file.located);
  EXPECT_EQ(report.SourceOf(ConfigKey::Port), kDefault);
}

}  // namespace
}  // namespace testing_config
}  // namespace halyard
