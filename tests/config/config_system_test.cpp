// The connection configuration read from real "Halyard.cfg" files in the
// shared and personal Documents folders and the current directory, and from
// real registered-port values under the simulator's key.
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "client/config.h"
#include "config_scenarios.h"

namespace halyard {
namespace testing_config {
namespace {

// Both paths are relative to HKEY_CURRENT_USER. They name the parents from which TearDown deletes
// a child key, first the simulator's key under the vendor key, then the vendor key under SOFTWARE.
constexpr char kSoftwareKey[] = "SOFTWARE";
constexpr char kVendorKey[] = "SOFTWARE\\MarrowAerospace";

bool KeyExists(const char* subkey) {
  HKEY key = nullptr;
  // Any failure to open counts as absent, so a key that exists but denies read access is reported
  // as missing too.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string KnownFolder(int csidl) {
  char folder[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE makes Windows create the folder if it is not there yet, so the tests can
  // write into it. A failure comes back as an empty string, which SetUp turns into a fatal
  // failure.
  HRESULT result =
      SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
  return result >= 0 ? std::string(folder) : std::string();
}

// Every test starts with no configuration file in the three places and no
// registered port, runs in a fresh current directory of its own, and leaves
// nothing behind.
class ConfigSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_folder_ = KnownFolder(CSIDL_COMMON_DOCUMENTS);
    personal_folder_ = KnownFolder(CSIDL_PERSONAL);
    ASSERT_FALSE(shared_folder_.empty());
    ASSERT_FALSE(personal_folder_.empty());
    for (const std::string& folder : {shared_folder_, personal_folder_}) {
      DWORD attributes = GetFileAttributesA(folder.c_str());
      ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
      // Wine links the user's Documents to $HOME, outside the prefix, until
      // scripts/wine-session.sh replaces the link with a folder.
      ASSERT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
          << folder << " is a link out of the Wine prefix; start it with scripts/wine-session.sh";
    }
    // Noted before a test can create either key, because TearDown deletes only keys that were
    // absent here. Taken any later, the answer could describe a key the test made itself.
    vendor_key_existed_ = KeyExists(kVendorKey);
    simulator_key_existed_ = KeyExists(kRegisteredPortKey);

    char old_directory[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, old_directory), 0u);
    old_directory_ = old_directory;
    char temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    static int serial = 0;
    char name[64];
    // The process id keeps parallel runs apart and the counter keeps tests within one process
    // apart: process 1234 gets bw-config-1234-1, then bw-config-1234-2. GetTempPathA ends its
    // result with a backslash, so the name is appended without a separator.
    snprintf(name, sizeof(name), "bw-config-%lu-%d", GetCurrentProcessId(), ++serial);
    current_folder_ = std::string(temp) + name;
    ASSERT_TRUE(CreateDirectoryA(current_folder_.c_str(), nullptr)) << current_folder_;
    // Set only once the directory really exists. If creation failed, TearDown returns early and
    // does not touch a directory this test doesn't own.
    current_folder_created_ = true;
    ASSERT_TRUE(SetCurrentDirectoryA(current_folder_.c_str()));
    // A run that died halfway may have left its files or values.
    RemoveConfiguration();
  }

  void TearDown() override {
    if (old_directory_.empty() || !current_folder_created_) {
      return;  // SetUp stopped before it changed anything
    }
    // The files have to go first, since RemoveDirectoryA below works only on an empty directory.
    RemoveConfiguration();
    // Keys are removed from the inside out, because RegDeleteKeyA refuses a key that still has
    // subkeys. The vendor key can go only after the simulator's key.
    if (!simulator_key_existed_) {
      HKEY vendor = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, KEY_ALL_ACCESS, &vendor) ==
          ERROR_SUCCESS) {
        RegDeleteKeyA(vendor, "Skyvault");
        RegCloseKey(vendor);
      }
    }
    if (!vendor_key_existed_) {
      HKEY software = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, kSoftwareKey, 0, KEY_ALL_ACCESS, &software) ==
          ERROR_SUCCESS) {
        RegDeleteKeyA(software, "MarrowAerospace");
        RegCloseKey(software);
      }
    }
    // Windows will not remove a directory that is a process's current one, so the old directory is
    // restored before the removal.
    SetCurrentDirectoryA(old_directory_.c_str());
    EXPECT_TRUE(RemoveDirectoryA(current_folder_.c_str())) << current_folder_;
    EXPECT_FALSE(KeyExists(kRegisteredPortKey) && !simulator_key_existed_);
  }

  std::string FilePath(ConfigLocation location) const {
    switch (location) {
      case ConfigLocation::SharedDocuments:
        return shared_folder_ + "\\Halyard.cfg";
      case ConfigLocation::PersonalDocuments:
        return personal_folder_ + "\\Halyard.cfg";
      case ConfigLocation::CurrentDirectory:
        return current_folder_ + "\\Halyard.cfg";
    }
    // Reached only for a value outside the enumeration.
    return std::string();
  }

  void WriteConfig(ConfigLocation location, const std::string& text) {
    WriteFileText(FilePath(location), text);
  }

  static void WriteFileText(const std::string& path, const std::string& text) {
    // CREATE_ALWAYS empties an existing file, so a second, shorter text leaves no tail of the
    // first. The bytes are written as given, with no translation of line ends.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // Closed before the checks, because a failing ASSERT returns from the function at once and
    // would leak the handle.
    CloseHandle(file);
    ASSERT_TRUE(ok);
    ASSERT_EQ(written, text.size());
  }

  void SetRegistryValue(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // RegCreateKeyExA opens the key or creates it along with missing parents. This is how the
    // vendor key can come into being during a test, and why TearDown may have two keys to delete.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRegisteredPortKey, 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    LONG status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
  }
  void SetRegisteredText(const char* name, const char* text) {
    // The size includes the terminating zero, as is usual for REG_SZ: "4711" is stored as 5 bytes.
    // Tests that need a value without it call SetRegistryValue directly.
    SetRegistryValue(name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
  }

  void RemoveConfiguration() {
    for (ConfigLocation location : {ConfigLocation::SharedDocuments,
                                    ConfigLocation::PersonalDocuments,
                                    ConfigLocation::CurrentDirectory}) {
      // The result is ignored because a missing file is the normal case; the check after it
      // catches a file that could not be deleted.
      DeleteFileA(FilePath(location).c_str());
      EXPECT_FALSE(FileExists(FilePath(location))) << FilePath(location);
    }
    HKEY key = nullptr;
    // Only the two values are deleted here and the key stays. Without the key there is nothing to
    // remove.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegisteredPortKey, 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
      RegDeleteValueA(key, kRegisteredPortIPv4);
      RegDeleteValueA(key, kRegisteredPortIPv6);
      RegCloseKey(key);
    }
  }

  std::string shared_folder_;
  std::string personal_folder_;
  std::string current_folder_;
  std::string old_directory_;
  bool current_folder_created_ = false;
  bool vendor_key_existed_ = false;
  bool simulator_key_existed_ = false;
};

class ConfigSystemScenarioTest : public ConfigSystemTest,
                                 public ::testing::WithParamInterface<ConfigScenario> {};

TEST_P(ConfigSystemScenarioTest, CheckAndLoad) {
  const ConfigScenario& s = GetParam();
  // A null pointer in the scenario means no file or value at all, while an empty string would
  // still create an empty file.
  if (s.shared) WriteConfig(ConfigLocation::SharedDocuments, s.shared);
  if (s.personal) WriteConfig(ConfigLocation::PersonalDocuments, s.personal);
  if (s.current) WriteConfig(ConfigLocation::CurrentDirectory, s.current);
  if (s.registered_ipv4) SetRegisteredText(kRegisteredPortIPv4, s.registered_ipv4);
  if (s.registered_ipv6) SetRegisteredText(kRegisteredPortIPv6, s.registered_ipv6);
  // An ASSERT inside a helper leaves only that helper, so the test has to stop here itself if any
  // part of the setup failed.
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

INSTANTIATE_TEST_SUITE_P(Scenarios, ConfigSystemScenarioTest,
                         ::testing::ValuesIn(kConfigScenarios), ScenarioName);

// The registry holds raw bytes: a value need not end in a zero, and its type
// is not looked at.
TEST_F(ConfigSystemTest, RegisteredPortBytesWithoutTerminator) {
  // The cases sit on both sides of the limit: 19 bytes are accepted and 20 refused, whether the
  // type is text or binary. A refused value must leave an empty port.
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
      {"nineteen digits, binary", REG_BINARY, "1234567890123456789", 19, true,
       "1234567890123456789"},
      {"twenty digits, binary", REG_BINARY, "12345678901234567890", 20, false, ""},
      {"twenty digits, text without terminator", REG_SZ, "12345678901234567890", 20, false,
       ""},
  };
  for (const Case& c : cases) {
    SetRegistryValue(kRegisteredPortIPv4, c.type, c.bytes, c.size);
    ASSERT_FALSE(HasFatalFailure()) << c.what;
    char port[kConfigTextSize];
    // Filling the buffer with z exposes a missing terminator: four copied bytes would read
    // "4711zzz..." instead of "4711". The zero in the last byte keeps the comparison inside the
    // buffer even then.
    memset(port, 'z', sizeof(port) - 1);
    port[sizeof(port) - 1] = '\0';
    EXPECT_EQ(ReadRegisteredPort(ConnectionProtocol::IPv4, port), c.taken) << c.what;
    EXPECT_STREQ(port, c.port) << c.what;
  }
}

TEST_F(ConfigSystemTest, RegisteredPortWithoutKeyOrValue) {
  // The buffer starts with text so that the test sees it being cleared when nothing is found.
  char port[kConfigTextSize] = "500";
  // The fixture removed the values; the key may or may not be there.
  EXPECT_FALSE(ReadRegisteredPort(ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "");

  // Now the key surely exists and holds a port for IPv4 only. The IPv6 lookup must still fail
  // rather than borrow it.
  SetRegisteredText(kRegisteredPortIPv4, "4711");
  strcpy(port, "500");
  EXPECT_FALSE(ReadRegisteredPort(ConnectionProtocol::IPv6, port));
  EXPECT_STREQ(port, "");
  EXPECT_TRUE(ReadRegisteredPort(ConnectionProtocol::IPv4, port));
  EXPECT_STREQ(port, "4711");
}

TEST_F(ConfigSystemTest, LongValuesAreCut) {
  // Address is longer than the limit and must be cut from 3000 to 2047 characters, while Port has
  // exactly 2047 and must arrive whole. Port also shows that the rest of the overlong line does
  // not disturb the line after it.
  WriteConfig(ConfigLocation::CurrentDirectory,
              "[Halyard]\nAddress=" + std::string(3000, 'a') + "\nPort=" +
                  std::string(2047, 'p') + "\n");
  ConnectionConfig config;
  LoadConnectionConfig(0, config);
  EXPECT_EQ(std::string(config.Address), std::string(2047, 'a'));
  EXPECT_EQ(std::string(config.Port), std::string(2047, 'p'));
}

TEST_F(ConfigSystemTest, ReadConfigFileAppliesTheNamedFile) {
  std::string path = current_folder_ + "\\other.cfg";
  WriteFileText(path, "[Halyard.5]\nProtocol=IPv6\nMaxReceiveSize=50000\n[Halyard]\nPort=1\n");
  ConnectionConfig config;
  // Set above the file's 50000 beforehand; the larger value must survive, although Protocol from
  // the same section is applied. Port stays empty because it stands in the plain section, not in
  // section 5.
  config.MaxReceiveSize = 60000;
  ReadConfigFile(path.c_str(), 5, config);
  // RemoveConfiguration knows only the Halyard.cfg files, so this one must be deleted here or
  // TearDown could not remove the directory.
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

  // The same config object is used throughout, so each load has to replace what the previous one
  // left.
  WriteConfig(ConfigLocation::PersonalDocuments, "[Halyard]\nPort=second, longer\n");
  LoadConnectionConfig(0, config);
  EXPECT_STREQ(config.Port, "second, longer");

  // With the file gone, the port must return to empty instead of keeping "second, longer".
  ASSERT_TRUE(DeleteFileA(FilePath(ConfigLocation::PersonalDocuments).c_str()));
  LoadConnectionConfig(0, config);
  EXPECT_STREQ(config.Port, "");
}

}  // namespace
}  // namespace testing_config
}  // namespace halyard
