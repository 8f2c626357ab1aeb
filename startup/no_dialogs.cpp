#include "startup/no_dialogs.h"

#include <windows.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <new>
#include <string>

#ifdef BW_TEST_HOOKS
#include "tests/support/import_route.h"
#endif

namespace {

const char* g_program = "";

// Raw writes: the runtime's own stream locks may be held when it fails, and
// nothing here may allocate.
void WriteError(const char* text) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(error, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

[[noreturn]] void EndOnInternalError(const char* what) {
  WriteError(g_program);
  WriteError(": internal error (");
  WriteError(what);
  WriteError("); nothing more was done\r\n");
  // At once: no atexit work, no DLL's detach code, which a thread stopped
  // half-way through the runtime could deadlock.
  TerminateProcess(GetCurrentProcess(), kExitInternalError);
  ExitProcess(kExitInternalError);  // not reached
}

void OnTerminate() {
  const char* what = "uncaught exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      what = "out of memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  } else {
    what = "terminate";
  }
  EndOnInternalError(what);
}

void OnAbort(int /*signal*/) { EndOnInternalError("abort"); }

#ifdef BW_TEST_HOOKS
// What msvcrt.dll's abort() does on Windows: its own message on standard
// error (the error mode sends it there), then SIGABRT, then exit code 3.
// Wine's writes its message to the console instead, where a test does not
// see it; a program that still calls the runtime's abort gets this one.
void RuntimeAbortAsOnWindows() {
  WriteError(
      "\r\nThis application has requested the Runtime to terminate it in an unusual way.\n"
      "Please contact the application's support team for more information.\r\n");
  (void)raise(SIGABRT);  // our handler ends the process
  _exit(3);
}

// Test builds only: BRINDLEWAVE_TEST_FAULT makes the program fail at once.
void FailForTest() {
  char fault[32] = {};
  const DWORD length = GetEnvironmentVariableA("BRINDLEWAVE_TEST_FAULT", fault, sizeof fault);
  if (length == 0 || length >= sizeof fault) return;
  if (strcmp(fault, "abort") == 0) {
    // Found only while the program imports the runtime's abort.
    test_support::RouteImport("msvcrt.dll", "abort", reinterpret_cast<void*>(&RuntimeAbortAsOnWindows));
    abort();
  }
  if (strcmp(fault, "out-of-memory") == 0) {
    std::string text;
    text.reserve(text.max_size());  // uncaught: std::bad_alloc or std::length_error
  }
  if (strcmp(fault, "exception") == 0) throw std::exception();
}
#endif

}  // namespace

// msvcrt.dll's own abort() writes a message of its own before it raises
// SIGABRT ("This application has requested the Runtime to terminate it in an
// unusual way..." on Windows, "abnormal program termination" in older
// runtimes), and the DLL exports no _set_abort_behavior to turn that off. So
// the programs link this abort in its place: every call in them (ours, the
// C++ runtime's, the unwinder's) ends with the one line.
extern "C" void __cdecl abort(void) { EndOnInternalError("abort"); }

void NoDialogs(const char* program) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  g_program = program;
  // msvcrt.dll chooses message boxes for a GUI-subsystem program otherwise.
  _set_error_mode(_OUT_TO_STDERR);
  // Fails only for an invalid signal number.
  (void)signal(SIGABRT, &OnAbort);
  std::set_terminate(&OnTerminate);
#ifdef BW_TEST_HOOKS
  FailForTest();
#endif
}
