#include "direct_run.h"

namespace e2e_test {

namespace {

// Quoted so that the program's runtime splits it back into the same argument.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

std::string ProgramBesideTest(const char* file_name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + file_name;
}

DirectRun::~DirectRun() {
  if (process_ == nullptr) return;
  if (!finished_) {
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

bool DirectRun::Start(const std::vector<std::string>& args, const std::string& folder, const char* program) {
  command_line_ = Quote(ProgramBesideTest(program));
  for (const std::string& arg : args) command_line_ += " " + Quote(arg);
  std::vector<char> line(command_line_.begin(), command_line_.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // Under Wine on a loaded machine a process start now and then fails with
  // ERROR_INTERNAL_ERROR, nothing started; that one is tried again.
  for (int attempt = 1;; ++attempt) {
    QueryPerformanceCounter(&started_at_);
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
      break;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  return true;
}

void DirectRun::Finish() {
  elapsed_ms_ = MillisecondsSince(started_at_);
  GetExitCodeProcess(process_, &exit_code_);
  finished_ = true;
}

void WaitAll(const std::vector<DirectRun*>& runs, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    std::vector<HANDLE> handles;
    std::vector<DirectRun*> waiting;
    for (DirectRun* run : runs) {
      if (run->started() && !run->finished()) {
        handles.push_back(run->process_);
        waiting.push_back(run);
      }
    }
    const DWORD spent = GetTickCount() - start;
    if (handles.empty() || spent >= timeout_ms) return;
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout_ms - spent);
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) {
      waiting[result - WAIT_OBJECT_0]->Finish();
    } else if (result != WAIT_TIMEOUT) {
      return;
    }
  }
}

}  // namespace e2e_test
