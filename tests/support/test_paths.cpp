#include "tests/support/test_paths.h"

#include <windows.h>

#include <stdio.h>

namespace test_support {

namespace {

LONG g_serial = 0;

// When this process started, in milliseconds: Wine gives a process id again
// after its server restarts, and a run cut off then leaves its names behind,
// so the id alone does not tell two processes apart.
unsigned long StartTick() {
  static const unsigned long tick = static_cast<unsigned long>(GetTickCount64() & 0xFFFFFFFFu);
  return tick;
}

}  // namespace

std::string TestProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string s(path, n < MAX_PATH ? n : 0);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string BesideTestProgram(const std::string& file_name) { return TestProgramFolder() + file_name; }

std::string UniqueName(const char* prefix) {
  char name[96];
  snprintf(name, sizeof name, "%s-%lu-%lx-%ld", prefix, GetCurrentProcessId(), StartTick(),
           InterlockedIncrement(&g_serial));
  return name;
}

std::string UniqueTempPath(const std::string& stem, const char* suffix) {
  char folder[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + UniqueName(stem.c_str()) + suffix;
}

}  // namespace test_support
