// The connection configuration read from real "Halyard.cfg" files in the
// shared and personal Documents folders and the current directory, and from
// real registered-port values under the simulator's key.
#include <windows.h>

#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/win/system_config.h"
#include "tests/support/config_scenarios.h"
#include "tests/support/config_places.h"
#include "tests/support/simulator_key.h"
#include "tests/support/test_paths.h"

namespace halyard {
namespace testing_config {
namespace {

// Every test starts with no configuration file in the three places and no
// registered port, runs in a fresh current directory of its own, and leaves
// nothing behind.
class ConfigSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::DocumentsInPrefix(&shared_folder_, &personal_folder_));
    simulator_key_.Remember();
    current_.reset(new test_support::ScratchFolder("bw-config"));
    ASSERT_TRUE(current_->created()) << current_->path();
    ASSERT_TRUE(current_->Enter()) << current_->path();
    // A run that died halfway may have left its files or values.
    RemoveConfiguration();
  }

  void TearDown() override {
    if (!current_ || !current_->created()) {
      return;  // SetUp stopped before it changed anything
    }
    RemoveConfiguration();
    simulator_key_.Restore();
    current_->Leave();
    EXPECT_TRUE(current_->Remove()) << current_->path();
    EXPECT_FALSE(test_support::KeyExists(kRegisteredPortKey) && !simulator_key_.simulator_key_existed());
  }

  std::string FilePath(ConfigLocation location) const {
    switch (location) {
      case ConfigLocation::SharedDocuments:
        return shared_folder_ + "\\Halyard.cfg";
      case ConfigLocation::PersonalDocuments:
        return personal_folder_ + "\\Halyard.cfg";
      case ConfigLocation::CurrentDirectory:
        return current_->ConfigPath();
    }
    return std::string();
  }

  void WriteConfig(ConfigLocation location, const std::string& text) {
    ASSERT_TRUE(test_support::WriteFileText(FilePath(location), text));
  }

  void SetRegistryValue(const char* name, DWORD type, const void* data, DWORD size) {
    ASSERT_TRUE(test_support::SetSimulatorValue(name, type, data, size));
  }
  void SetRegisteredText(const char* name, const char* text) {
    SetRegistryValue(name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
  }

  void RemoveConfiguration() {
    for (ConfigLocation location :
         {ConfigLocation::SharedDocuments, ConfigLocation::PersonalDocuments, ConfigLocation::CurrentDirectory}) {
      EXPECT_TRUE(test_support::DeleteIfThere(FilePath(location)));
    }
    test_support::RemoveRegisteredPorts();
  }

  std::string shared_folder_;
  std::string personal_folder_;
  std::unique_ptr<test_support::ScratchFolder> current_;
  test_support::SimulatorKeyState simulator_key_;
};

class ConfigSystemScenarioTest : public ConfigSystemTest, public ::testing::WithParamInterface<ConfigScenario> {};

TEST_P(ConfigSystemScenarioTest, CheckAndLoad) {
  const ConfigScenario& s = GetParam();
  if (s.shared) WriteConfig(ConfigLocation::SharedDocuments, s.shared);
  if (s.personal) WriteConfig(ConfigLocation::PersonalDocuments, s.personal);
  if (s.current) WriteConfig(ConfigLocation::CurrentDirectory, s.current);
  if (s.registered_ipv4) SetRegisteredText(kRegisteredPortIPv4, s.registered_ipv4);
  if (s.registered_ipv6) SetRegisteredText(kRegisteredPortIPv6, s.registered_ipv6);
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_EQ(CheckConfigSection(s.section), s.check);

  ConnectionConfig config;
  LoadConnectionConfig(s.section, config);
  EXPECT_EQ(config.Protocol, s.protocol);
  EXPECT_STREQ(config.Address, s.address);
  EXPECT_STREQ(config.Port, s.port);
  EXPECT_EQ(config.MaxReceiveSize, s.max_receive_size);
  EXPECT_EQ(config.DisableNagle, s.disable_nagle);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConfigSystemScenarioTest, ::testing::ValuesIn(kConfigScenarios), ScenarioName);

// The sample Halyard.cfg of the release zip (copied beside the test program,
// with the zip's Windows line endings): in any of the three places it gives
// the values of no file at all, and over another file it changes nothing.
std::string SampleConfig() {
  const std::string sample = test_support::BesideTestProgram("sample\\Halyard.cfg");
  std::ifstream in(sample, std::ios::binary);
  EXPECT_TRUE(in.good()) << sample;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

void ExpectSameConfig(const ConnectionConfig& seen, const ConnectionConfig& expected) {
  EXPECT_EQ(seen.Protocol, expected.Protocol);
  EXPECT_STREQ(seen.Address, expected.Address);
  EXPECT_STREQ(seen.Port, expected.Port);
  EXPECT_EQ(seen.MaxReceiveSize, expected.MaxReceiveSize);
  EXPECT_EQ(seen.DisableNagle, expected.DisableNagle);
}

TEST_F(ConfigSystemTest, TheShippedSampleGivesTheValuesOfNoFile) {
  const std::string sample = SampleConfig();
  ASSERT_NE(sample.find("[Halyard]\r\n"), std::string::npos) << sample;
  // Registered ports, so that a Protocol of the sample would show in Port.
  SetRegisteredText(kRegisteredPortIPv4, "4711");
  SetRegisteredText(kRegisteredPortIPv6, "4712");
  ConnectionConfig none;
  LoadConnectionConfig(kDefaultConfigSection, none);
  EXPECT_EQ(none.Protocol, ConnectionProtocol::Pipe);
  EXPECT_EQ(none.MaxReceiveSize, kDefaultMaxReceiveSize);
  for (ConfigLocation location :
       {ConfigLocation::SharedDocuments, ConfigLocation::PersonalDocuments, ConfigLocation::CurrentDirectory}) {
    SCOPED_TRACE(FilePath(location));
    WriteConfig(location, sample);
    EXPECT_EQ(CheckConfigSection(kDefaultConfigSection), kConfigSectionOk);
    ConnectionConfig config;
    LoadConnectionConfig(kDefaultConfigSection, config);
    ExpectSameConfig(config, none);
    RemoveConfiguration();
    SetRegisteredText(kRegisteredPortIPv4, "4711");
    SetRegisteredText(kRegisteredPortIPv6, "4712");
  }
  // Copied into the current directory over a setting in the Documents folder.
  WriteConfig(ConfigLocation::PersonalDocuments,
              "[Halyard]\r\nProtocol=IPv6\r\nAddress=::1\r\nPort=500\r\nMaxReceiveSize=50000\r\nDisableNagle=1\r\n");
  ConnectionConfig personal;
  LoadConnectionConfig(kDefaultConfigSection, personal);
  EXPECT_EQ(personal.Protocol, ConnectionProtocol::IPv6);
  WriteConfig(ConfigLocation::CurrentDirectory, sample);
  ConnectionConfig both;
  LoadConnectionConfig(kDefaultConfigSection, both);
  ExpectSameConfig(both, personal);
}

// The registry holds raw bytes: a value need not end in a zero, and its type
// is not looked at.
TEST_F(ConfigSystemTest, RegisteredPortBytesWithoutTerminator) {
  struct Case {
    const char* what;
    DWORD type;
    const char* bytes;
    DWORD size;
    bool taken;
    const char* port;
  } cases[] = {
      {"four digits, text without terminator", REG_SZ, "4711", 4, true, "4711"},
      {"four digits, binary", REG_BINARY, "6809", 4, true, "6809"},
      {"nineteen digits, binary", REG_BINARY, "1234567890123456789", 19, true, "1234567890123456789"},
      {"twenty digits, binary", REG_BINARY, "12345678901234567890", 20, false, ""},
      {"twenty digits, text without terminator", REG_SZ, "12345678901234567890", 20, false, ""},
  };
  for (const Case& c : cases) {
    SetRegistryValue(kRegisteredPortIPv4, c.type, c.bytes, c.size);
    ASSERT_FALSE(HasFatalFailure()) << c.what;
    char port[kConfigTextSize];
    memset(port, 'z', sizeof(port) - 1);
    port[sizeof(port) - 1] = '\0';
    EXPECT_EQ(ReadRegisteredPort(ConnectionProtocol::IPv4, port), c.taken) << c.what;
    EXPECT_STREQ(port, c.port) << c.what;
  }
}

TEST_F(ConfigSystemTest, RegisteredPortWithoutKeyOrValue) {
  char port[kConfigTextSize] = "500";
  // The fixture removed the values; the key may or may not be there.
  EXPECT_FALSE(ReadRegisteredPort(ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "");

  SetRegisteredText(kRegisteredPortIPv4, "4711");
  strcpy(port, "500");
  EXPECT_FALSE(ReadRegisteredPort(ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "");
  EXPECT_TRUE(ReadRegisteredPort(ConnectionProtocol::IPv4, port));
  EXPECT_STREQ(port, "4711");
}

TEST_F(ConfigSystemTest, LongValuesAreCut) {
  WriteConfig(ConfigLocation::CurrentDirectory,
              "[Halyard]\nAddress=" + std::string(3000, 'a') + "\nPort=" + std::string(2047, 'p') + "\n");
  ConnectionConfig config;
  LoadConnectionConfig(0, config);
  EXPECT_EQ(std::string(config.Address), std::string(2047, 'a'));
  EXPECT_EQ(std::string(config.Port), std::string(2047, 'p'));
}

TEST_F(ConfigSystemTest, ReadConfigFileAppliesTheNamedFile) {
  std::string path = current_->path() + "\\other.cfg";
  ASSERT_TRUE(
      test_support::WriteFileText(path, "[Halyard.5]\nProtocol=IPv6\nMaxReceiveSize=50000\n[Halyard]\nPort=1\n"));
  ConnectionConfig config;
  config.MaxReceiveSize = 60000;
  ReadConfigFile(path.c_str(), 5, config);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(config.Protocol, ConnectionProtocol::IPv6);
  EXPECT_EQ(config.MaxReceiveSize, 60000u);
  EXPECT_STREQ(config.Port, "");
}

TEST_F(ConfigSystemTest, FilesAreReadAfreshAtEveryLoad) {
  ConnectionConfig config;
  WriteConfig(ConfigLocation::PersonalDocuments, "[Halyard]\nPort=first\n");
  LoadConnectionConfig(0, config);
  EXPECT_STREQ(config.Port, "first");

  WriteConfig(ConfigLocation::PersonalDocuments, "[Halyard]\nPort=second, longer\n");
  LoadConnectionConfig(0, config);
  EXPECT_STREQ(config.Port, "second, longer");

  ASSERT_TRUE(DeleteFileA(FilePath(ConfigLocation::PersonalDocuments).c_str()));
  LoadConnectionConfig(0, config);
  EXPECT_STREQ(config.Port, "");
}

}  // namespace
}  // namespace testing_config
}  // namespace halyard
