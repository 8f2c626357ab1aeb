// Merge rules of the connection configuration, against an in-memory platform.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "client/core/config.h"
#include "tests/support/config_scenarios.h"
#include "tests/support/fake_config_platform.h"

namespace halyard {
namespace testing_config {
namespace {

// Seeds the fake with only what the scenario supplies. A null pointer leaves that file or registry
// value absent, which is a different case from one that is present but empty.
void Install(FakeConfigPlatform& platform, const ConfigScenario& s) {
  if (s.shared) platform.AddFile(ConfigLocation::SharedDocuments, s.shared);
  if (s.personal) platform.AddFile(ConfigLocation::PersonalDocuments, s.personal);
  if (s.current) platform.AddFile(ConfigLocation::CurrentDirectory, s.current);
  if (s.registered_ipv4) platform.SetRegistryText(kRegisteredPortIPv4, s.registered_ipv4);
  if (s.registered_ipv6) platform.SetRegistryText(kRegisteredPortIPv6, s.registered_ipv6);
}

// One run per row of kConfigScenarios, and each run builds its own fake, so the read counters
// start afresh for every scenario.
class ConfigScenarioTest : public ::testing::TestWithParam<ConfigScenario> {};

TEST_P(ConfigScenarioTest, CheckAndLoad) {
  const ConfigScenario& s = GetParam();
  FakeConfigPlatform platform;
  Install(platform, s);

  // The check runs before the load on the same platform, so the counters compared further down
  // cover both calls together. The exact total of 15 string reads therefore also shows that the
  // check itself reads no single keys.
  EXPECT_EQ(CheckConfigSection(platform, s.section), s.check);

  ConnectionConfig config;
  LoadConnectionConfig(platform, s.section, config);
  EXPECT_EQ(config.Protocol, s.protocol);
  EXPECT_STREQ(config.Address, s.address);
  EXPECT_STREQ(config.Port, s.port);
  EXPECT_EQ(config.MaxReceiveSize, s.max_receive_size);
  EXPECT_EQ(config.DisableNagle, s.disable_nagle);
  EXPECT_EQ(platform.registry_reads, s.registry_reads);
  // Without a section neither call may look into a file, yet the resulting settings are still
  // compared with the scenario above.
  if (s.section == kNoConfigSection) {
    EXPECT_EQ(platform.string_reads, 0);
    EXPECT_EQ(platform.section_reads, 0);
  } else {
    // Five keys from each of the three files, whether or not they exist.
    EXPECT_EQ(platform.string_reads, 15);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConfigScenarioTest, ::testing::ValuesIn(kConfigScenarios), ScenarioName);

// The number is printed as unsigned: 0xFFFFFFFF has to come out as 4294967295, where a signed
// conversion would give -1. Zero gets no suffix at all, not ".0".
TEST(ConfigSectionNameTest, PlainForZeroNumberedOtherwise) {
  struct Case {
    SectionIndex section;
    const char* name;
  } cases[] = {
      {0, "Halyard"},
      {2, "Halyard.2"},
      {7, "Halyard.7"},
      {0x7FFFFFFFu, "Halyard.2147483647"},
      {0xFFFFFFFFu, "Halyard.4294967295"},
  };
  for (const Case& c : cases) {
    char name[kSectionNameSize];
    // Filling the buffer first makes a missing terminator show: the name would run on into the x
    // characters and the comparison would fail.
    memset(name, 'x', sizeof(name));
    ConfigSectionName(c.section, name);
    EXPECT_STREQ(name, c.name) << c.section;
  }
}

// Parsing skips leading blanks, takes at most one sign and stops at the first character that is
// not a digit. So "100,000" gives 100, "0x10" gives 0 because it stops at the x, and "- 5" gives 0
// because no digit follows the sign directly. Text without a number is not an error, just 0.
TEST(ParseConfigNumberTest, ReadsLikeAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  \t42", 42},
      {"+5", 5},
      {"-17x", -17},
      {"100,000", 100},
      {"0x10", 0},
      {"- 5", 0},
      {"--5", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Out of range saturates rather than wrapping.
      {"2147483648", 2147483647},
      {"4294967296", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    // The quotes in the message keep an empty text or leading blanks visible when a case fails.
    EXPECT_EQ(ParseConfigNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// The limit counts stored bytes, terminator included. Nineteen characters plus a zero make 20
// bytes and are taken, and so are nineteen without a zero. Twenty characters are refused with or
// without one, and refusal empties the port instead of cutting the value. A zero inside ends the
// text early, so the five bytes of "12", zero, "99" read as "12".
TEST(ReadRegisteredPortTest, TakesValueOnlyWhenItEndsWithinTwentyBytes) {
  struct Case {
    const char* what;
    // Held as a std::string with an explicit length where a zero is stored, because building it
    // from a plain literal would stop at that zero.
    std::string bytes;  // the stored value; "-" for no value
    bool taken;
    const char* port;
  } cases[] = {
      {"four digits with terminator", std::string("4711\0", 5), true, "4711"},
      {"four digits without terminator", "4711", true, "4711"},
      {"empty value", std::string(), true, ""},
      {"zero inside",
       std::string("12\0"
                   "99",
                   5),
       true, "12"},
      {"nineteen characters and terminator", std::string("1234567890123456789\0", 20), true, "1234567890123456789"},
      {"nineteen characters, no terminator", "1234567890123456789", true, "1234567890123456789"},
      {"twenty bytes, no terminator", "12345678901234567890", false, ""},
      {"twenty characters and terminator", std::string("12345678901234567890\0", 21), false, ""},
      {"thirty characters", std::string(30, '7'), false, ""},
      {"no value", "-", false, ""},
  };
  for (const Case& c : cases) {
    FakeConfigPlatform platform;
    // Absence needs its own marker, since an empty string is a case in its own right: a value that
    // exists with no bytes, which is taken as an empty port.
    if (c.bytes != "-") platform.SetRegistryBytes(kRegisteredPortIPv4, c.bytes);
    ConnectionConfig config;
    // Something already there: every failure must leave the port empty.
    memset(config.Port, 'z', sizeof(config.Port) - 1);
    EXPECT_EQ(ReadRegisteredPort(platform, ConnectionProtocol::IPv4, config.Port), c.taken) << c.what;
    EXPECT_STREQ(config.Port, c.port) << c.what;
    // An absent or refused value still counts as one read, and there is no second attempt with a
    // larger buffer.
    EXPECT_EQ(platform.registry_reads, 1) << c.what;
  }
}

// The family alone picks the value name. Each successful read replaces what the port held, so the
// same buffer goes from "500" to "6809" and then to "4711".
TEST(ReadRegisteredPortTest, ReadsTheValueOfTheFamily) {
  FakeConfigPlatform platform;
  platform.SetRegistryText(kRegisteredPortIPv4, "4711");
  platform.SetRegistryText(kRegisteredPortIPv6, "6809");
  char port[kConfigTextSize] = "500";

  EXPECT_TRUE(ReadRegisteredPort(platform, ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "6809");
  EXPECT_TRUE(ReadRegisteredPort(platform, ConnectionProtocol::IPv4, port));
  EXPECT_STREQ(port, "4711");
  // Asserted rather than expected, because the two lines below index into the list.
  ASSERT_EQ(platform.registry_names_read.size(), 2u);
  EXPECT_EQ(platform.registry_names_read[0], "Halyard_Port_IPv6");
  EXPECT_EQ(platform.registry_names_read[1], "Halyard_Port_IPv4");

  // A pipe has no registered port: emptied, nothing read.
  EXPECT_FALSE(ReadRegisteredPort(platform, ConnectionProtocol::Pipe, port));
  EXPECT_STREQ(port, "");
  EXPECT_EQ(platform.registry_reads, 2);
}

// The value is stored but its key is reported absent, so the lookup must fail. The earlier "500"
// may not survive the failure, or the caller would go on with a stale port.
TEST(ReadRegisteredPortTest, MissingKeyEmptiesPort) {
  FakeConfigPlatform platform;
  platform.SetRegistryText(kRegisteredPortIPv6, "6809");
  platform.SetRegistryKeyPresent(false);
  char port[kConfigTextSize] = "500";
  EXPECT_FALSE(ReadRegisteredPort(platform, ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "");
  EXPECT_EQ(platform.registry_reads, 1);
}

// Both of these section values pass the check even though no file exists. Only a numbered section
// has to be found somewhere to be accepted.
TEST(CheckConfigSectionTest, UnnumberedSectionsTouchNoFile) {
  for (SectionIndex section : {kDefaultConfigSection, kNoConfigSection}) {
    FakeConfigPlatform platform;  // no file anywhere
    EXPECT_EQ(CheckConfigSection(platform, section), kConfigSectionOk) << section;
    EXPECT_EQ(platform.section_reads, 0) << section;
  }
}

// The probe order is shared, personal, current. The shared location has no file but still costs
// one section read, the personal one matches, and the current directory is never asked, hence two
// reads instead of three.
TEST(CheckConfigSectionTest, StopsAtFirstFileThatHasTheSection) {
  FakeConfigPlatform platform;
  platform.AddFile(ConfigLocation::PersonalDocuments, "[Halyard.3]\nPort=1\n");
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard.3]\nPort=2\n");
  EXPECT_EQ(CheckConfigSection(platform, 3), kConfigSectionOk);
  ASSERT_EQ(platform.section_reads, 2);
  EXPECT_EQ(platform.paths_read[0], platform.FilePath(ConfigLocation::SharedDocuments));
  EXPECT_EQ(platform.paths_read[1], platform.FilePath(ConfigLocation::PersonalDocuments));
}

// A section that does not fit the probe buffer still counts as present, and the single read shows
// that the probe is not repeated with more room. Only existence matters here, not the content.
TEST(CheckConfigSectionTest, SectionLongerThanProbeBufferIsFound) {
  FakeConfigPlatform platform;
  platform.AddFile(ConfigLocation::SharedDocuments, "[Halyard.9]\nAddress=a-rather-long-host-name-for-the-simulator\n");
  EXPECT_EQ(CheckConfigSection(platform, 9), kConfigSectionOk);
  EXPECT_EQ(platform.section_reads, 1);
}

// A location whose folder is not reported drops out without disturbing the order of the others.
// Each remaining file supplies the keys it has: the address comes from the shared file and the
// Nagle flag from the current directory.
TEST(ConfigLocationsTest, ReadInOrderSkippingUnreportedFolders) {
  FakeConfigPlatform platform;
  platform.AddFile(ConfigLocation::SharedDocuments, "[Halyard]\nAddress=shared\n");
  platform.AddFile(ConfigLocation::PersonalDocuments, "[Halyard]\nPort=personal\n");
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nDisableNagle=1\n");
  // The personal file was added above, but with no folder reported its Port must not reach the
  // configuration.
  platform.SetFolder(ConfigLocation::PersonalDocuments, nullptr);

  ConnectionConfig config;
  LoadConnectionConfig(platform, 0, config);
  EXPECT_STREQ(config.Address, "shared");
  EXPECT_STREQ(config.Port, "");
  EXPECT_TRUE(config.DisableNagle);
  ASSERT_EQ(platform.paths_read.size(), 10u);  // five keys from each of two files
  EXPECT_EQ(platform.paths_read[0], platform.FilePath(ConfigLocation::SharedDocuments));
  // Five keys are read per file, so entries 0 to 4 belong to the shared file and entry 5 is the
  // first read of the next one.
  EXPECT_EQ(platform.paths_read[5], platform.FilePath(ConfigLocation::CurrentDirectory));

  // The check skips the same location as the load: two section reads, and neither file has section
  // 4.
  EXPECT_EQ(CheckConfigSection(platform, 4), kConfigSectionMissing);
  EXPECT_EQ(platform.section_reads, 2);
}

// The file holds both sections used here, so the empty address and the missing section can only
// come from the path that could not be formed. Such a location is passed over before any read is
// tried.
TEST(ConfigLocationsTest, NoPathFormedMeansNoFile) {
  FakeConfigPlatform platform;
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nAddress=here\n[Halyard.2]\nPort=1\n");
  platform.FailCombine(true);

  ConnectionConfig config;
  LoadConnectionConfig(platform, 0, config);
  EXPECT_STREQ(config.Address, "");
  EXPECT_EQ(platform.string_reads, 0);
  EXPECT_EQ(CheckConfigSection(platform, 2), kConfigSectionMissing);
  EXPECT_EQ(platform.section_reads, 0);
}

// Locations are not compared with each other, so two that lead to one folder have its file applied
// twice. The outcome is the same as for one reading; only the registry count reveals the second.
TEST(ConfigLocationsTest, SameFolderTwiceIsReadTwice) {
  FakeConfigPlatform platform;
  platform.SetFolder(ConfigLocation::PersonalDocuments, "C:\\work");
  platform.SetFolder(ConfigLocation::CurrentDirectory, "C:\\work");
  platform.AddFile(ConfigLocation::CurrentDirectory, "[Halyard]\nPort=500\nProtocol=IPv4\n");
  platform.SetRegistryText(kRegisteredPortIPv4, "4711");

  ConnectionConfig config;
  LoadConnectionConfig(platform, 0, config);
  // The second reading finds the first reading's port set, so the registry is
  // consulted before the file's port is copied in again.
  EXPECT_EQ(platform.registry_reads, 1);
  // The registered 4711 would remain here if the registry were applied after the file's own port.
  EXPECT_STREQ(config.Port, "500");
  EXPECT_EQ(config.Protocol, ConnectionProtocol::IPv4);
}

// Every field is set away from its default and no file exists, so whatever survived the load would
// show. This is where the load differs from ReadConfigFile, which builds on what the caller passes
// in.
TEST(LoadConnectionConfigTest, StartsFromDefaultsEveryTime) {
  FakeConfigPlatform platform;
  ConnectionConfig config;
  config.Protocol = ConnectionProtocol::IPv6;
  strcpy(config.Address, "::1");
  strcpy(config.Port, "6809");
  config.MaxReceiveSize = 90000;
  config.DisableNagle = true;

  LoadConnectionConfig(platform, 0, config);
  EXPECT_EQ(config.Protocol, ConnectionProtocol::Pipe);
  EXPECT_STREQ(config.Address, "");
  EXPECT_STREQ(config.Port, "");
  EXPECT_EQ(config.MaxReceiveSize, kDefaultSize);
  EXPECT_FALSE(config.DisableNagle);
}

// MaxReceiveSize only ever rises: 50000 from the file loses to the 90000 already there. A key the
// file lacks leaves its field alone, as with Port, though all five keys are still asked for.
TEST(ReadConfigFileTest, AppliesOneFileOnTopOfWhatIsThere) {
  FakeConfigPlatform platform;
  platform.AddFile("D:\\sim\\Halyard.cfg", "[Halyard.5]\nMaxReceiveSize=50000\nAddress=sim-host\n");
  ConnectionConfig config;
  config.MaxReceiveSize = 90000;
  strcpy(config.Port, "kept");

  ReadConfigFile(platform, "D:\\sim\\Halyard.cfg", 5, config);
  EXPECT_EQ(config.MaxReceiveSize, 90000u);  // never lowered
  EXPECT_STREQ(config.Address, "sim-host");
  EXPECT_STREQ(config.Port, "kept");
  EXPECT_EQ(platform.string_reads, 5);
}

// The protocol starts as IPv6, so "aUtO" ending as Pipe shows that it is a keyword with a meaning
// of its own; an unknown value would have left IPv6 in place.
TEST(ReadConfigFileTest, ProtocolKeywordsMatchInAnyAsciiCase) {
  struct Case {
    const char* value;
    ConnectionProtocol protocol;
  };
  const Case cases[] = {
      {"IPV4", ConnectionProtocol::IPv4},
      {"ipv4", ConnectionProtocol::IPv4},
      {"IPv4", ConnectionProtocol::IPv4},
      {"iPv6", ConnectionProtocol::IPv6},
      {"PIPE", ConnectionProtocol::Pipe},
      {"aUtO", ConnectionProtocol::Pipe},
      // Not a keyword: a non-ASCII capital I does not fold onto 'i'.
      {"\xDDPv4", ConnectionProtocol::IPv6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FakeConfigPlatform platform;
    std::string text = std::string("[Halyard]\nProtocol=") + c.value + "\n";
    platform.AddFile("D:\\sim\\Halyard.cfg", text.c_str());
    ConnectionConfig config;
    config.Protocol = ConnectionProtocol::IPv6;  // left as it is by an unknown value
    ReadConfigFile(platform, "D:\\sim\\Halyard.cfg", 0, config);
    EXPECT_EQ(config.Protocol, c.protocol);
  }
}

// Both sides of the limit: 3000 characters are cut to 2047, while a value of exactly 2047 arrives
// whole. The overlong address does not disturb the port that follows it in the file.
TEST(ReadConfigFileTest, LongValuesAreCut) {
  FakeConfigPlatform platform;
  std::string text = "[Halyard]\nAddress=" + std::string(3000, 'a') + "\nPort=" + std::string(2047, 'p') + "\n";
  platform.AddFile(ConfigLocation::CurrentDirectory, text.c_str());
  ConnectionConfig config;
  LoadConnectionConfig(platform, 0, config);
  EXPECT_EQ(strlen(config.Address), 2047u);
  EXPECT_EQ(std::string(config.Address), std::string(2047, 'a'));
  EXPECT_EQ(std::string(config.Port), std::string(2047, 'p'));
}

}  // namespace
}  // namespace testing_config
}  // namespace halyard
