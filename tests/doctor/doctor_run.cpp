#include "doctor_run.h"

#include <algorithm>

#include "tests/support/config_places.h"

namespace doctor_test {

namespace {

constexpr DWORD kRunBoundMs = 30000;

std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  return "\"" + arg + "\"";
}

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAll(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[16384];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

std::string TempFile(const char* what) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + test_support::UniqueName(what) + ".txt";
}

}  // namespace

std::string DoctorBesideTest() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "brindlewave-doctor.exe";
}

::testing::AssertionResult RunDoctor(const std::vector<std::string>& args, const std::string& folder, DoctorRun* run,
                                     const std::string& program) {
  const std::string out_path = TempFile("doctor-out");
  const std::string err_path = TempFile("doctor-err");
  HANDLE out = InheritableFile(out_path);
  HANDLE err = InheritableFile(err_path);
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info = {};
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceCounter(&start);
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  const DWORD start_error = GetLastError();
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    DeleteFileA(out_path.c_str());
    DeleteFileA(err_path.c_str());
    return ::testing::AssertionFailure() << "cannot start " << command << ": error " << start_error;
  }
  CloseHandle(info.hThread);
  const DWORD waited = WaitForSingleObject(info.hProcess, kRunBoundMs);
  QueryPerformanceCounter(&end);
  QueryPerformanceFrequency(&frequency);
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 10000);
  }
  GetExitCodeProcess(info.hProcess, &run->exit_code);
  CloseHandle(info.hProcess);
  run->elapsed_ms =
      static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  run->out = ReadAll(out_path);
  run->err = ReadAll(err_path);
  DeleteFileA(out_path.c_str());
  DeleteFileA(err_path.c_str());
  if (waited != WAIT_OBJECT_0) {
    return ::testing::AssertionFailure() << command << " still ran after " << kRunBoundMs << " ms";
  }
  run->json = nlohmann::json();
  // A refused command line gives no report at all, and --help and --version
  // answer in text whatever else is given.
  const auto given = [&args](const char* arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
  const bool text_answer = given("--help") || given("-h") || given("/?") || given("--version");
  if (given("--json") && !text_answer && run->exit_code != 3) {
    try {
      run->json = nlohmann::json::parse(run->out);
    } catch (const nlohmann::json::parse_error& e) {
      return ::testing::AssertionFailure() << "the output of " << command << " is not JSON (" << e.what() << "):\n"
                                           << run->out;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace doctor_test
