#pragma once
// The places of the Wine prefix where the client looks for its connection
// configuration, for tests that put files there: the shared and personal
// Documents folders and a scratch folder of the test's own (often its current
// directory). The simulator's registry key is in simulator_key.h. Tests must
// leave all of them as they found them.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"  // UniqueName, once declared here

namespace test_support {

// The folder of that CSIDL (created when missing), or "" when there is none.
std::string KnownFolder(int csidl);

// Fills in the shared and personal Documents folders. Fails unless both exist
// as plain folders of the prefix: Wine links the user's Documents to $HOME
// until scripts/wine-session.sh replaces the link with a folder, and a test
// must not write into the user's home.
::testing::AssertionResult DocumentsInPrefix(std::string* shared, std::string* personal);

// Success when both Documents folders are plain folders inside the prefix
// and neither holds a Halyard.cfg.
::testing::AssertionResult NoConfigurationInDocuments();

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

}  // namespace test_support
