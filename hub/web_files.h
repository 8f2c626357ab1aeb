#pragma once
// The folder `panels` beside the program, and reading a file in it for the
// web listener. A name that web_paths.h let through is opened, and given
// only when the file that was opened is a plain file whose final path
// (after every link and junction on the way) is still inside the folder's.
#include <windows.h>

#include <string>

class PanelFolder {
 public:
  // The folder beside the running program. False when it is not there (the
  // listener still serves /session; every file is then 404).
  bool OpenBesideProgram();
  // Another folder (tests of the folder itself).
  bool Open(const std::wstring& folder);
  // The whole file; false for anything not to be served (404).
  bool Read(const std::string& relative, std::string* body) const;

 private:
  std::wstring folder_;  // as given, for opening
  std::wstring final_;   // the folder's final path, for comparing
};
