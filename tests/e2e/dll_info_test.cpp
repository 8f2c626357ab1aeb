// --help and --version as the only argument of brindlewave-dll and its
// windowless twin: the text on standard output, exit code 0, and not one call
// into the stand-in Halyard.dll beside them (it logs every call).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "product_version.h"
#include "tests/support/captured_run.h"

namespace {

std::string BinDir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

TEST(DllProgramInfo, HelpAndVersionPrintAndCallNothing) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string log = std::string(dir) + "bw-standin-info-" + std::to_string(GetCurrentProcessId()) + ".log";
  DeleteFileA(log.c_str());
  SetEnvironmentVariableA("HALYARD_STANDIN_LOG", log.c_str());
  for (const char* program : {"brindlewave-dll", "brindlewave-dllw"}) {
    const std::string exe = BinDir() + program + ".exe";
    for (const char* word : {"--help", "-h", "/?", "--version"}) {
      test_support::CapturedRun run;
      ASSERT_TRUE(test_support::RunCaptured(exe, word, 20000, &run)) << exe;
      ASSERT_TRUE(run.finished) << program << " " << word;
      EXPECT_EQ(run.exit_code, 0u) << program << " " << word;
      const std::string expected = std::string(word) == "--version"
                                       ? std::string(program) + " " + BW_PRODUCT_VERSION + "\r\n"
                                       : std::string("Usage: ") + program + " COMMAND [VALUE [SHOWN]]\r\n";
      EXPECT_EQ(run.output.substr(0, expected.size()), expected) << program << " " << word;
    }
  }
  EXPECT_EQ(GetFileAttributesA(log.c_str()), INVALID_FILE_ATTRIBUTES) << "the stand-in library was called";
  SetEnvironmentVariableA("HALYARD_STANDIN_LOG", nullptr);
  DeleteFileA(log.c_str());
}

}  // namespace
