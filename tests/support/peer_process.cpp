/*
 * Starts the peer program as a child and follows it through the log file it writes. Start puts the
 * log path on the command line, then polls the log until the peer reports ready, picking up the
 * pipe path and TCP ports on the way; Connect depends on those values. The waiting and query
 * methods share no cached state: they parse the log again from its first line through Lines.
 */
#include "tests/support/peer_process.h"

#include <stdio.h>
#include <stdlib.h>

#include "tests/support/test_paths.h"
#include "tests/support/wait_until.h"

namespace test_support {

namespace {

LONG g_counter = 0;

}  // namespace

std::string UniquePipeName(const char* what) {
  char name[128];
  snprintf(name, sizeof name, "halyard-peer-test\\%lu-%ld-%s", GetCurrentProcessId(), InterlockedIncrement(&g_counter),
           what);
  return name;
}

std::string PeerExePath() { return BesideTestProgram("halyard-peer.exe"); }

PeerProcess::~PeerProcess() {
  // The child goes first, since Windows refuses to delete a file that is still open without delete
  // sharing.
  child_.End();
  for (const std::string* path : {&log_path_, &out_path_, &err_path_}) {
    if (!path->empty()) DeleteFileA(path->c_str());
  }
}

bool PeerProcess::Launch(const std::vector<std::string>& args, bool captured) {
  ChildStart start;
  start.program = PeerExePath();
  start.args = args;
  if (captured) {
    out_path_ = UniqueTempPath("peer-stdout", ".txt");
    err_path_ = UniqueTempPath("peer-stderr", ".txt");
    start.output = InheritableFile(out_path_);
    start.error = InheritableFile(err_path_);
  }
  const bool ok = child_.Start(start);
  // The test's copies are closed whether or not the start worked; a running child has its own
  // inherited ones.
  for (HANDLE file : {start.output, start.error}) {
    if (file != nullptr && file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return ok;
}

bool PeerProcess::StartCaptured(const std::vector<std::string>& args) { return Launch(args, true); }

bool PeerProcess::Start(const std::vector<std::string>& args) {
  log_path_ = UniqueTempPath("peer-log", ".jsonl");
  std::vector<std::string> all = {"--log", log_path_};
  all.insert(all.end(), args.begin(), args.end());
  if (!Launch(all, false)) return false;
  const DWORD start = GetTickCount();
  // Unsigned subtraction gives the right elapsed time even when the tick count wraps: from
  // 0xFFFFFFF0 to 0x10 is 32 ms.
  while (GetTickCount() - start < 20000) {
    // Each round reads from the top, so a "listening" line ahead of "ready" has filled in the path
    // and ports before this returns true.
    for (const Fields& f : Lines()) {
      if (Field(f, "event") == "listening") {
        pipe_path_ = Field(f, "pipe");
        tcp4_port_ = static_cast<uint16_t>(atoi(Field(f, "tcp4_port").c_str()));
        tcp6_port_ = static_cast<uint16_t>(atoi(Field(f, "tcp6_port").c_str()));
      }
      if (Field(f, "event") == "ready") return true;
    }
    // Doubles as the pause between polls; a child that has exited ends the wait early.
    if (child_.Wait(10)) return false;
  }
  return false;
}

bool PeerProcess::WaitExit(DWORD timeout_ms, DWORD* exit_code) { return child_.Wait(timeout_ms, exit_code); }

std::vector<Fields> PeerProcess::Lines() const {
  std::vector<Fields> lines;
  const std::string text = RawLog();
  size_t start = 0;
  // Text after the last line feed may be a line still being written, so it is left for a later
  // call.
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
        // The search covers the whole log, so a line written before this call satisfies the wait
        // too.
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
