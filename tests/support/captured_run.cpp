#include "tests/support/captured_run.h"

#include <thread>
#include <vector>

namespace test_support {

bool RunCaptured(const std::string& exe, const std::string& tail, DWORD timeout_ms, CapturedRun* run,
                 const std::function<std::string(DWORD)>& look) {
  *run = CapturedRun();
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  HANDLE error_read_end = nullptr;
  HANDLE error_write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  if (!CreatePipe(&error_read_end, &error_write_end, &inherit, 0)) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    return false;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(error_read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = error_write_end;
  std::string command = "\"" + exe + "\" " + tail;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  PROCESS_INFORMATION pi = {};
  DWORD start = 0;
  BOOL started = FALSE;
  // Under Wine on a loaded machine a process start now and then fails with
  // ERROR_INTERNAL_ERROR, nothing started; that one is tried again.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    start = GetTickCount();
    started = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (started || GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  CloseHandle(write_end);
  CloseHandle(error_write_end);
  if (!started) {
    CloseHandle(read_end);
    CloseHandle(error_read_end);
    return false;
  }
  // Read while it runs, so that a full pipe does not hold it.
  auto read_all = [](HANDLE from, std::string* into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
  };
  std::thread reader(read_all, read_end, &run->output);
  std::thread error_reader(read_all, error_read_end, &run->errors);
  run->finished = WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0;
  run->elapsed_ms = GetTickCount() - start;
  if (!run->finished) {
    if (look) run->held_by = look(pi.dwProcessId);
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, timeout_ms);
  }
  GetExitCodeProcess(pi.hProcess, &run->exit_code);
  // Children the run started may still hold the pipe: the reader ends with them.
  reader.join();
  error_reader.join();
  CloseHandle(read_end);
  CloseHandle(error_read_end);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace test_support
