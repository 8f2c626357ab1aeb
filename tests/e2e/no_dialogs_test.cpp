// No program shows a dialog when it fails inside: abort(), an uncaught C++
// exception and running out of memory in a string (caused on demand by the
// test build's BRINDLEWAVE_TEST_FAULT) end every program, the windowless
// twins in the GUI subsystem among them, at once with the documented exit
// code and one line on standard error, nothing else. A dialog would hold the process: the
// run would not end, and the test names the windows it has up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "direct_run.h"
#include "startup/no_dialogs.h"
#include "tests/support/captured_run.h"

namespace e2e_test {
namespace {

constexpr DWORD kEndBoundMs = 15000;

struct WindowSearch {
  DWORD process_id;
  std::string titles;
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM context) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id) {
    char title[128] = {};
    GetWindowTextA(window, title, sizeof title);
    search->titles += std::string(" \"") + title + "\"";
  }
  return TRUE;
}

struct FaultCase {
  const char* program;
  const char* fault;
  const char* what;  // in the line on standard error
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.program << " " << c.fault; }

class NoDialogOnFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(NoDialogOnFault, EndsWithTheInternalErrorCodeAndALineOnStandardError) {
  const FaultCase& c = GetParam();
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_FAULT", c.fault);
  // A run held by a dialog is looked at before it is ended.
  test_support::CapturedRun run;
  const std::string exe = ProgramBesideTest((std::string(c.program) + ".exe").c_str());
  ASSERT_TRUE(test_support::RunCaptured(exe, "com1 11830 118.30", kEndBoundMs, &run, [](DWORD process_id) {
    WindowSearch search = {process_id, ""};
    EnumWindows(&NoteWindow, reinterpret_cast<LPARAM>(&search));
    return search.titles;
  })) << exe;
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_FAULT", nullptr);
  ASSERT_TRUE(run.finished) << c.program << " did not end; its windows:" << run.held_by;
  EXPECT_EQ(run.exit_code, kExitInternalError);
  // One line, ours: nothing of the runtime's before it (abort() of msvcrt.dll
  // writes a message of its own on Windows; the test build gives a program
  // that still calls it that message under Wine too).
  EXPECT_EQ(run.errors.rfind(std::string(c.program) + ": internal error (" + c.what, 0), 0u) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDialogOnFault,
                         ::testing::Values(FaultCase{"brindlewave-directw", "abort", "abort"},
                                           FaultCase{"brindlewave-directw", "out-of-memory", "out of memory"},
                                           FaultCase{"brindlewave-directw", "exception", "std::exception"},
                                           FaultCase{"brindlewave-dllw", "abort", "abort"},
                                           FaultCase{"brindlewave-dllw", "out-of-memory", "out of memory"},
                                           FaultCase{"brindlewave-direct", "exception", "std::exception"},
                                           FaultCase{"brindlewave-dll", "abort", "abort"},
                                           FaultCase{"brindlewave-doctor", "out-of-memory", "out of memory"},
                                           FaultCase{"brindlewave-doctor", "abort", "abort"},
                                           FaultCase{"halyard-peer", "exception", "std::exception"},
                                           FaultCase{"halyard-peer", "abort", "abort"}),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                           std::string name = std::string(param_info.param.program) + "_" + param_info.param.fault;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// The runtime's own error reports (a failed assert, its runtime errors) in a
// windowless program go to standard error: Windows' runtime would otherwise
// choose a message box for a GUI-subsystem program, and the run would wait
// on it. The program is one of the tests' own, started as the twins are (the
// cases above show that the twins start that way). Under Wine no text
// reaches standard error whatever the setting, and the box, which does not
// wait there, still makes a window (whose desktop process keeps the run's
// output open, so such a run would not end here): the setting is read back
// from the runtime first, then the report must end the run at once.
TEST(NoDialogInAWindowlessProgram, TheRuntimesOwnErrorReportsGoToStandardError) {
  const std::string exe = ProgramBesideTest("windowless_runtime_error.exe");
  test_support::CapturedRun setting;
  ASSERT_TRUE(test_support::RunCaptured(exe, "mode", kEndBoundMs, &setting)) << exe;
  ASSERT_TRUE(setting.finished);
  // _OUT_TO_STDERR, as the runtime's documentation numbers it.
  ASSERT_EQ(setting.output, "error mode 1\n") << "the runtime would show its reports in a message box";

  test_support::CapturedRun run;
  ASSERT_TRUE(test_support::RunCaptured(exe, "", kEndBoundMs, &run, [](DWORD process_id) {
    WindowSearch search = {process_id, ""};
    EnumWindows(&NoteWindow, reinterpret_cast<LPARAM>(&search));
    return search.titles;
  })) << exe;
  ASSERT_TRUE(run.finished) << "the program did not end; its windows:" << run.held_by;
  EXPECT_EQ(run.exit_code, kExitInternalError);
  EXPECT_NE(run.errors.find("windowless-runtime-error: internal error (abort)"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace e2e_test
