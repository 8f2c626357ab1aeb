// A stopped session ends with exit code 0 within a bound: Ctrl+C, Ctrl+Break
// and the console's closing, each while the program reading the session's
// standard output reads it and while it has stopped reading (the session's
// main thread is then blocked in a write for good). With nothing slow to
// close the end comes at once; a console close ends before Windows would cut
// the process off, whatever output does. The control event is
// delivered through the test build's hook, on a new thread that runs the
// handler as Windows does, and a handler that returns from a close ends the
// process as Windows does (with STATUS_CONTROL_C_EXIT): this host cannot
// give the test a console to send real events through. A Ctrl+C also comes
// with the end of input, as from Windows 8 on, where the console read it
// breaks off returns as the end: either may come first, and the session
// still ends once, with 0. Lines of four words
// are answered without a connection, so no simulator is needed.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

#include "direct_run.h"
#include "tests/support/session_process.h"
#include "tests/support/wait_until.h"

namespace e2e_test {
namespace {

using test_support::SessionProcess;

// How long the test waits for what it waits for; the bound each case
// promises is its own.
constexpr DWORD kStopBoundMs = 20000;
// With nothing slow to close (no connection), a stop ends the session at
// once: about 2 s with room for a loaded machine.
constexpr DWORD kAtOnceMs = 2500;
// Windows ends a process about 5 s after a console close whatever its handler
// does, with STATUS_CONTROL_C_EXIT instead of 0: the session ends first.
constexpr DWORD kBeforeWindowsCutsOffMs = 5000;
const std::string kRefusedLine = "a b c d\n";

struct StopCase {
  const char* name;
  DWORD event;
  bool output_read;
  DWORD ends_within_ms;     // from the event to the exit
  bool input_ends = false;  // the input ends as the event comes
};
// How GoogleTest shows a case.
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class SessionStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(SessionStop, EndsWithZeroWithinTheBound) {
  char name[64];
  snprintf(name, sizeof name, "bw-test-control-%lu", GetCurrentProcessId());
  HANDLE signal = CreateEventA(nullptr, TRUE, FALSE, name);
  ASSERT_NE(signal, nullptr);
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_EVENT", name);
  SetEnvironmentVariableA("BRINDLEWAVE_TEST_CONTROL_TYPE", std::to_string(GetParam().event).c_str());
  SessionProcess session;
  ASSERT_TRUE(session.Start(ProgramBesideTest("brindlewave-direct.exe"), "", 0, GetParam().output_read));

  std::thread writer;
  if (GetParam().output_read) {
    ASSERT_TRUE(session.Write(kRefusedLine));
    std::string answer;
    ASSERT_TRUE(session.NextAnswer(kStopBoundMs, &answer));
  } else {
    // Far more answers than a pipe holds. The writes to the session's input
    // block too once it stops reading, so they go on a thread of their own,
    // which the session's end frees.
    std::string input;
    for (int i = 0; i < 4000; ++i) input += kRefusedLine;
    writer = std::thread([&session, input] { session.Write(input); });
    // The session has filled its output and stopped there.
    DWORD seen = 0;
    const bool full = test_support::WaitUntil(
        [&] {
          const DWORD now = session.UnreadOutput();
          const bool same = now != 0 && now == seen;
          seen = now;
          if (same) Sleep(200);  // and still nothing more a while later
          return same && session.UnreadOutput() == now;
        },
        kStopBoundMs);
    EXPECT_TRUE(full) << "the session's output never filled: " << session.UnreadOutput();
  }

  if (GetParam().input_ends) session.CloseInput();
  SetEvent(signal);
  const DWORD signalled_at = GetTickCount();
  DWORD exit_code = 99;
  const bool ended = session.WaitExit(kStopBoundMs, &exit_code);
  const DWORD took_ms = GetTickCount() - signalled_at;
  EXPECT_TRUE(ended) << "the session did not end";
  if (ended) {
    EXPECT_EQ(exit_code, 0u);
    EXPECT_LE(took_ms, GetParam().ends_within_ms);
  }
  if (!ended) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, session.process_id());
    TerminateProcess(process, 99);
    WaitForSingleObject(process, kStopBoundMs);
    CloseHandle(process);
  }
  if (writer.joinable()) writer.join();  // the session's end broke the pipe under the write
  CloseHandle(signal);
}

INSTANTIATE_TEST_SUITE_P(
    Events, SessionStop,
    // A stop that finds the output blocked for good ends at its own bound (10 s);
    // only its end is checked.
    ::testing::Values(StopCase{"CtrlBreak", CTRL_BREAK_EVENT, true, kAtOnceMs},
                      StopCase{"CtrlBreakOutputFull", CTRL_BREAK_EVENT, false, kStopBoundMs},
                      StopCase{"CtrlCOutputFull", CTRL_C_EVENT, false, kStopBoundMs},
                      StopCase{"CtrlCWithTheEndOfInput", CTRL_C_EVENT, true, kAtOnceMs, true},
                      StopCase{"ConsoleClose", CTRL_CLOSE_EVENT, true, kAtOnceMs},
                      StopCase{"ConsoleCloseOutputFull", CTRL_CLOSE_EVENT, false, kBeforeWindowsCutsOffMs}),
    [](const ::testing::TestParamInfo<StopCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e_test
