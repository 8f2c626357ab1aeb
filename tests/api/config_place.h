#pragma once
// Where an Open of the client looks for "Halyard.cfg", under a test's control:
// the shared and personal Documents folders of the Wine prefix (which must be
// real folders holding no stale file, or the test would not know what it
// reads) and a scratch folder of the test's own that serves as a current
// directory, with a configuration file written there.
#include <windows.h>

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

namespace api_test {

// Success when both Documents folders are plain folders inside the prefix
// and neither holds a Halyard.cfg.
::testing::AssertionResult NoConfigurationInDocuments();

// A fresh folder under the temporary folder; removed, with its Halyard.cfg,
// when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* what);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool created() const { return created_; }
  const std::string& path() const { return path_; }
  // Writes Halyard.cfg into the folder; false when it cannot.
  bool WriteConfig(const std::string& text) const;

 private:
  std::string path_;
  bool created_ = false;
};

// Makes the folder the process's current directory for the object's life.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& folder);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  bool changed() const { return changed_; }

 private:
  std::string old_;
  bool changed_ = false;
};

// A TCP port on which nothing listens right now (asked of 127.0.0.1, then
// let go), or 0.
uint16_t UnusedTcpPort();

// A name no other test of any program uses: prefix, process id, counter.
std::string UniqueName(const char* prefix);

}  // namespace api_test
