/*
 * Checks and prepares the places where a test may put a Halyard.cfg. NoConfigurationInDocuments
 * builds on DocumentsInPrefix, which gets its paths from KnownFolder. ScratchFolder carries two
 * flags, created_ and entered_, which decide what its methods still have to do or undo.
 */
#include "tests/support/config_places.h"

#include <shlobj.h>

namespace test_support {

std::string KnownFolder(int csidl) {
  char folder[MAX_PATH] = {};
  if (SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) < 0) {
    return std::string();
  }
  return folder;
}

::testing::AssertionResult DocumentsInPrefix(std::string* shared, std::string* personal) {
  *shared = KnownFolder(CSIDL_COMMON_DOCUMENTS);
  *personal = KnownFolder(CSIDL_PERSONAL);
  // Both outputs are already filled in here, even when a check then fails. Comparing the pointers
  // picks the word for the message.
  for (const std::string* folder : {shared, personal}) {
    if (folder->empty()) {
      return ::testing::AssertionFailure()
             << "no " << (folder == shared ? "shared" : "personal") << " Documents folder";
    }
    const DWORD attributes = GetFileAttributesA(folder->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return ::testing::AssertionFailure() << *folder << " does not exist";
    }
    // The attributes are those of the link itself, not of its target, so a link to an existing
    // folder is still caught.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ::testing::AssertionFailure()
             << *folder << " is a link out of the Wine prefix; start it with scripts/wine-session.sh";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult NoConfigurationInDocuments() {
  std::string shared;
  std::string personal;
  ::testing::AssertionResult in_prefix = DocumentsInPrefix(&shared, &personal);
  if (!in_prefix) return in_prefix;
  for (const std::string& folder : {shared, personal}) {
    const std::string file = folder + "\\Halyard.cfg";
    if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return ::testing::AssertionFailure()
             << "a stale " << file << " would change every Open; remove it (a test run died halfway?)";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WriteFileText(const std::string& path, const std::string& text) {
  // CREATE_ALWAYS empties an older file, so no tail of a longer text remains. The handle is closed
  // before the results are checked, so that every return leaves the file closed.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return ::testing::AssertionFailure() << "cannot create " << path << ": error " << GetLastError();
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok) return ::testing::AssertionFailure() << "cannot write " << path;
  if (written != text.size()) {
    return ::testing::AssertionFailure() << written << " of " << text.size() << " bytes written to " << path;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DeleteIfThere(const std::string& path) {
  // The result is ignored because deleting a missing file fails too; the check afterwards decides.
  DeleteFileA(path.c_str());
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return ::testing::AssertionFailure() << path << " is still there";
  }
  return ::testing::AssertionSuccess();
}

// CreateDirectoryA fails on an existing name, so created_ means that this object made the folder.
// Without it WriteConfig and Enter return false and Remove has nothing to do.
ScratchFolder::ScratchFolder(const char* prefix) {
  char temp[MAX_PATH] = {};
  if (GetTempPathA(MAX_PATH, temp) == 0) return;
  path_ = std::string(temp) + UniqueName(prefix);
  created_ = CreateDirectoryA(path_.c_str(), nullptr) != FALSE;
}

ScratchFolder::~ScratchFolder() { Remove(); }

bool ScratchFolder::WriteConfig(const std::string& text) const { return created_ && WriteFileText(ConfigPath(), text); }

bool ScratchFolder::Enter() {
  // A second Enter returns true and keeps old_directory_, which would otherwise become the scratch
  // folder itself.
  if (!created_ || entered_) return entered_;
  char old_directory[MAX_PATH] = {};
  if (GetCurrentDirectoryA(MAX_PATH, old_directory) == 0) return false;
  old_directory_ = old_directory;
  entered_ = SetCurrentDirectoryA(path_.c_str()) != FALSE;
  return entered_;
}

void ScratchFolder::Leave() {
  if (!entered_) return;
  SetCurrentDirectoryA(old_directory_.c_str());
  entered_ = false;
}

bool ScratchFolder::Remove() {
  if (!created_) return true;
  // Windows does not remove a folder that is a process's current directory, so Leave comes first.
  Leave();
  DeleteFileA(ConfigPath().c_str());
  // Only an empty folder can be removed. On failure created_ stays true, so a later call or the
  // destructor tries again.
  if (!RemoveDirectoryA(path_.c_str())) return false;
  created_ = false;
  return true;
}

}  // namespace test_support
