#pragma once
// Files that a test hands to a child process or reads while a child writes
// them.
#include <windows.h>

#include <string>

namespace test_support {

// A fresh file for writing whose handle a child inherits (as its standard
// output or error); the test and others may read and delete it meanwhile.
// INVALID_HANDLE_VALUE when it cannot be made.
HANDLE InheritableFile(const std::string& path);
// The whole file as it is now, even while another process writes it; empty
// when it cannot be read.
std::string ReadAll(const std::string& path);
// Writes text to a fresh temporary file and gives its path.
std::string WriteTempFile(const std::string& stem, const std::string& text);

}  // namespace test_support
