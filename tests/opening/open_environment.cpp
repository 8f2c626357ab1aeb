/*
 * Gives each test of opening a connection a known starting state on Windows or Wine, and puts the
 * machine back afterwards. SetUp checks the folders, notes which registry keys exist, moves the
 * process into a new temporary folder, clears configuration and then installs the observer. While
 * a test runs, Observe appends each reported attempt to the fixture's list, which tests can
 * compare and print. TearDown relies on what SetUp recorded, so the order in which SetUp fills its
 * fields matters.
 */
#include "open_environment.h"

#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include "client/config.h"

namespace opening_test {
namespace {

constexpr char kSoftwareKey[] = "SOFTWARE";
constexpr char kVendorKey[] = "SOFTWARE\\MarrowAerospace";

const char* KindName(OpenAttemptKind kind) {
  switch (kind) {
    case OpenAttemptKind::Pipe:
      return "pipe";
    case OpenAttemptKind::IPv6:
      return "IPv6";
    case OpenAttemptKind::IPv4:
      return "IPv4";
  }
  return "?";
}

// Also returns false when the key exists but cannot be opened for reading.
bool KeyExists(const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// RegDeleteKeyA refuses a key that still has subkeys, so a parent that holds something else
// survives. The result is not checked here.
void DeleteSubkey(const char* parent, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, parent, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteKeyA(key, name);
    RegCloseKey(key);
  }
}

// Creates the folder if it is missing. A failure comes back as an empty string, which SetUp turns
// into a test failure.
std::string KnownFolder(int csidl) {
  char folder[MAX_PATH] = {};
  HRESULT result = SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder);
  return result >= 0 ? std::string(folder) : std::string();
}

void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // Closed before the assertions, because a failing ASSERT returns from the function at once and
  // would leave the handle open.
  CloseHandle(file);
  ASSERT_TRUE(ok) << path;
  ASSERT_EQ(written, text.size()) << path;
}

}  // namespace

const char kDefaultPipePath[] = "\\\\.\\pipe\\Marrow Skyvault\\Halyard";

std::ostream& operator<<(std::ostream& out, const RecordedAttempt& a) {
  out << "{" << KindName(a.kind) << " address \"" << a.address << "\" port \"" << a.port << "\"";
  if (a.has_pipe_path) out << " path \"" << a.pipe_path << "\"";
  return out << (a.connect_tried ? " tried" : " not tried") << "}";
}

// Compares has_pipe_path as well as the text, since Observe stores "" for a null path and an empty
// path would otherwise look equal to none.
bool operator==(const RecordedAttempt& a, const RecordedAttempt& b) {
  return a.kind == b.kind && a.address == b.address && a.port == b.port && a.has_pipe_path == b.has_pipe_path &&
         a.pipe_path == b.pipe_path && a.connect_tried == b.connect_tried;
}

void OpenEnvironment::Observe(const OpenAttempt& attempt, void* context) {
  // The context is the fixture pointer that SetUp registered along with this function.
  auto* self = static_cast<OpenEnvironment*>(context);
  self->attempts.push_back({attempt.kind, attempt.address, attempt.port, attempt.pipe_path != nullptr,
                            attempt.pipe_path != nullptr ? attempt.pipe_path : "", attempt.connect_tried});
}

void OpenEnvironment::SetUp() {
  ASSERT_TRUE(sockets_.started());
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
  // Must be read before a test can call RegisterPorts, which creates the key. TearDown deletes
  // just the keys that were absent at this point.
  vendor_key_existed_ = KeyExists(kVendorKey);
  simulator_key_existed_ = KeyExists(halyard::kRegisteredPortKey);

  char old_directory[MAX_PATH] = {};
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, old_directory), 0u);
  char temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
  static int serial = 0;
  char name[64];
  // Process id and serial keep names apart between processes and between tests in one process: the
  // second SetUp in process 420 uses bw-opening-420-2.
  snprintf(name, sizeof(name), "bw-opening-%lu-%d", GetCurrentProcessId(), ++serial);
  const std::string folder = std::string(temp) + name;
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  // Set once the folder exists, because TearDown takes a non-empty value as the sign that there is
  // something to undo.
  current_folder_ = folder;
  old_directory_ = old_directory;
  ASSERT_TRUE(SetCurrentDirectoryA(current_folder_.c_str()));
  // A run that died halfway may have left its files or values behind.
  RemoveConfiguration();
  halyard::SetOpenAttemptObserver(&OpenEnvironment::Observe, this);
}

void OpenEnvironment::TearDown() {
  // Comes before the early return, so the observer never outlives the fixture it points to, even
  // when SetUp failed.
  halyard::SetOpenAttemptObserver(nullptr, nullptr);
  if (current_folder_.empty()) return;  // SetUp stopped before it changed anything
  // Deletes the configuration file from the temporary folder, which has to be empty for
  // RemoveDirectoryA below.
  RemoveConfiguration();
  // Child key before vendor key, since a key with subkeys cannot be deleted.
  if (!simulator_key_existed_) DeleteSubkey(kVendorKey, "Skyvault");
  if (!vendor_key_existed_) DeleteSubkey(kSoftwareKey, "MarrowAerospace");
  EXPECT_EQ(KeyExists(halyard::kRegisteredPortKey), simulator_key_existed_);
  // Windows does not remove a directory that is a process's current one, so step out first.
  SetCurrentDirectoryA(old_directory_.c_str());
  EXPECT_TRUE(RemoveDirectoryA(current_folder_.c_str())) << current_folder_ << " is not empty";
}

void OpenEnvironment::WriteConfig(const std::string& text) { WriteFileText(ConfigPath(current_folder_), text); }

// A null argument leaves that value as it is: RegisterPorts("500", nullptr) writes the IPv4 value
// alone.
void OpenEnvironment::RegisterPorts(const char* ipv4, const char* ipv6) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, halyard::kRegisteredPortKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  LONG status = ERROR_SUCCESS;
  const struct {
    const char* name;
    const char* text;
  } values[] = {{halyard::kRegisteredPortIPv4, ipv4}, {halyard::kRegisteredPortIPv6, ipv6}};
  for (const auto& value : values) {
    // After a failed write the loop skips the rest instead of returning, so the key is still
    // closed before the status is asserted.
    if (value.text == nullptr || status != ERROR_SUCCESS) continue;
    // REG_SZ data counts its terminating zero: "500" is stored as 4 bytes.
    status = RegSetValueExA(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                            static_cast<DWORD>(strlen(value.text) + 1));
  }
  RegCloseKey(key);
  ASSERT_EQ(status, ERROR_SUCCESS);
}

void OpenEnvironment::RemoveConfiguration() {
  for (const std::string& folder : {shared_folder_, personal_folder_, current_folder_}) {
    const std::string path = ConfigPath(folder);
    DeleteFileA(path.c_str());
    // Checks that the file is gone, not that DeleteFileA succeeded, because having no file to
    // delete is the usual case.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
  }
  HKEY key = nullptr;
  // Opens without creating, so cleaning up never adds a key that was not there.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, halyard::kRegisteredPortKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, halyard::kRegisteredPortIPv4);
    RegDeleteValueA(key, halyard::kRegisteredPortIPv6);
    RegCloseKey(key);
  }
}

}  // namespace opening_test
