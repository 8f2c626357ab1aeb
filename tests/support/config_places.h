#pragma once
// The places of the Wine prefix where the client looks for its connection
// configuration, for tests that put files and registry values there: the
// shared and personal Documents folders, a scratch folder of the test's own
// (often its current directory), and the simulator's key under
// HKEY_CURRENT_USER. Tests must leave all of them as they found them.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace test_support {

// The folder of that CSIDL (created when missing), or "" when there is none.
std::string KnownFolder(int csidl);

// Fills in the shared and personal Documents folders. Fails unless both exist
// as plain folders of the prefix: Wine links the user's Documents to $HOME
// until scripts/wine-session.sh replaces the link with a folder, and a test
// must not write into the user's home.
::testing::AssertionResult DocumentsInPrefix(std::string* shared, std::string* personal);

// A name no other test of any program uses: prefix, process id, counter.
std::string UniqueName(const char* prefix);

// Writes the file anew with exactly that text; the failure names the path.
::testing::AssertionResult WriteFileText(const std::string& path, const std::string& text);

// Deletes the file; success when it is not there afterwards.
::testing::AssertionResult DeleteIfThere(const std::string& path);

// A fresh folder under the temporary folder, which may serve as the current
// directory. Removed, with its Halyard.cfg, when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool created() const { return created_; }
  const std::string& path() const { return path_; }
  std::string ConfigPath() const { return path_ + "\\Halyard.cfg"; }
  // Writes Halyard.cfg into the folder; false when it cannot.
  bool WriteConfig(const std::string& text) const;

  // Makes the folder the current directory until Leave.
  bool Enter();
  // Back to the current directory from before Enter; nothing if not entered.
  void Leave();
  // Leaves, deletes Halyard.cfg and removes the folder; false when the folder
  // is still there (a test left another file in it).
  bool Remove();

 private:
  std::string path_;
  std::string old_directory_;
  bool created_ = false;
  bool entered_ = false;
};

// Subkeys of HKEY_CURRENT_USER.
bool KeyExists(const char* subkey);
void DeleteSubkey(const char* parent, const char* name);

// Deletes both registered-port values under the simulator's key, if any.
void RemoveRegisteredPorts();

// Remembers whether the simulator's key and its vendor's key exist, so that a
// test that creates them can delete again exactly those it created.
class SimulatorKeyState {
 public:
  void Remember();
  void Restore() const;
  bool simulator_key_existed() const { return simulator_key_existed_; }

 private:
  bool vendor_key_existed_ = false;
  bool simulator_key_existed_ = false;
};

}  // namespace test_support
