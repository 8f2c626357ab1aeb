#pragma once
// Where a test finds the programs and files built beside it, and how it names
// files and other things of its own.
#include <string>

namespace test_support {

// The folder of the running test program, with its trailing backslash.
std::string TestProgramFolder();
// A file in that folder (e.g. "brindlewave-direct.exe", "Halyard.dll").
std::string BesideTestProgram(const std::string& file_name);
// A name no other test of any program uses: prefix, process id, counter.
std::string UniqueName(const char* prefix);
// A path of that name, with the suffix (".txt"), in the temporary folder.
std::string UniqueTempPath(const std::string& stem, const char* suffix);

}  // namespace test_support
