#include "tests/support/peer_process.h"

#include <stdio.h>
#include <stdlib.h>

#include "tests/support/wait_until.h"

namespace test_support {

namespace {

LONG g_counter = 0;

std::string TempPath(const std::string& stem, const char* suffix) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  char name[MAX_PATH + 64];
  snprintf(name, sizeof name, "%speer-%lu-%ld-%s%s", dir, GetCurrentProcessId(), InterlockedIncrement(&g_counter),
           stem.c_str(), suffix);
  return name;
}

std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string UniquePipeName(const char* what) {
  char name[128];
  snprintf(name, sizeof name, "halyard-peer-test\\%lu-%ld-%s", GetCurrentProcessId(), InterlockedIncrement(&g_counter),
           what);
  return name;
}

std::string PeerExePath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "halyard-peer.exe";
}

std::string WriteTempFile(const std::string& stem, const std::string& text) {
  const std::string path = TempPath(stem, ".txt");
  FILE* f = fopen(path.c_str(), "wb");
  if (f != nullptr) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

PeerProcess::~PeerProcess() {
  if (process_.hProcess != nullptr) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  for (const std::string* path : {&log_path_, &out_path_, &err_path_}) {
    if (!path->empty()) DeleteFileA(path->c_str());
  }
}

std::string PeerProcess::ReadAll(const std::string& path) {
  if (path.empty()) return std::string();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(h);
  return text;
}

bool PeerProcess::Launch(const std::vector<std::string>& args, bool captured) {
  std::string command = Quote(PeerExePath());
  for (const std::string& arg : args) command += " " + Quote(arg);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE err = INVALID_HANDLE_VALUE;
  if (captured) {
    out_path_ = TempPath("stdout", ".txt");
    err_path_ = TempPath("stderr", ".txt");
    out = InheritableFile(out_path_);
    err = InheritableFile(err_path_);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
  }
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, captured ? TRUE : FALSE, 0, nullptr, nullptr,
                                 &si, &process_);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!ok) process_ = {};
  return ok != FALSE;
}

bool PeerProcess::StartCaptured(const std::vector<std::string>& args) { return Launch(args, true); }

bool PeerProcess::Start(const std::vector<std::string>& args) {
  log_path_ = TempPath("log", ".jsonl");
  std::vector<std::string> all = {"--log", log_path_};
  all.insert(all.end(), args.begin(), args.end());
  if (!Launch(all, false)) return false;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 20000) {
    for (const Fields& f : Lines()) {
      if (Field(f, "event") == "listening") {
        pipe_path_ = Field(f, "pipe");
        tcp4_port_ = static_cast<uint16_t>(atoi(Field(f, "tcp4_port").c_str()));
        tcp6_port_ = static_cast<uint16_t>(atoi(Field(f, "tcp6_port").c_str()));
      }
      if (Field(f, "event") == "ready") return true;
    }
    if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) return false;
  }
  return false;
}

bool PeerProcess::WaitExit(DWORD timeout_ms, DWORD* exit_code) {
  if (process_.hProcess == nullptr) return false;
  if (WaitForSingleObject(process_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_.hProcess, exit_code);
  return true;
}

std::vector<Fields> PeerProcess::Lines() const {
  std::vector<Fields> lines;
  const std::string text = RawLog();
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    Fields f;
    if (ParseJsonObject(text.substr(start, end - start), &f)) {
      lines.push_back(f);
    } else {
      f["unparsed"] = text.substr(start, end - start);
      lines.push_back(f);
    }
  }
  return lines;
}

bool PeerProcess::WaitForLine(const std::function<bool(const Fields&)>& pred, DWORD timeout_ms, Fields* line) const {
  return WaitUntil(
      [&] {
        for (const Fields& f : Lines()) {
          if (pred(f)) {
            if (line != nullptr) *line = f;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
}

std::vector<Fields> PeerProcess::Events(const std::string& event) const {
  std::vector<Fields> out;
  for (const Fields& f : Lines()) {
    if (Field(f, "event") == event) out.push_back(f);
  }
  return out;
}

bool PeerProcess::WaitForEvents(const std::string& event, size_t count, DWORD timeout_ms) const {
  return WaitUntil([&] { return Events(event).size() >= count; }, timeout_ms);
}

std::unique_ptr<RawClient> PeerProcess::Connect(const std::string& transport) const {
  if (transport == "pipe") return ConnectPipe(pipe_path_);
  if (transport == "tcp4") return ConnectTcp(false, tcp4_port_);
  if (transport == "tcp6") return ConnectTcp(true, tcp6_port_);
  return nullptr;
}

}  // namespace test_support
