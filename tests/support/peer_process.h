#pragma once
// Runs halyard-peer (found beside the test program) as a child process with
// its log in a file of its own, and reads that log while it runs.
// (WriteTempFile, once declared here, is in test_files.h.)
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/json_fields.h"
#include "tests/support/raw_client.h"
#include "tests/support/test_files.h"

namespace test_support {

// A pipe name no other test uses: the test's process id and a counter.
std::string UniquePipeName(const char* what);
std::string PeerExePath();

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();  // ends the child if it still runs, deletes its files
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts the peer with --log and args, and waits for its ready line
  // (false when it exits or does not get ready within 20 s).
  bool Start(const std::vector<std::string>& args);
  // Starts it with standard output and error captured, without a log and
  // without waiting; for the command-line tests.
  bool StartCaptured(const std::vector<std::string>& args);

  // Waits for the exit; false on time-out.
  bool WaitExit(DWORD timeout_ms, DWORD* exit_code);
  std::string CapturedOutput() const { return ReadAll(out_path_); }
  std::string CapturedErrors() const { return ReadAll(err_path_); }

  // Every whole log line so far, parsed.
  std::vector<Fields> Lines() const;
  std::string RawLog() const { return ReadAll(log_path_); }
  // Waits until a line satisfies pred; returns it in *line.
  bool WaitForLine(const std::function<bool(const Fields&)>& pred, DWORD timeout_ms, Fields* line = nullptr) const;
  // Waits until `count` lines with "event" equal to event exist.
  bool WaitForEvents(const std::string& event, size_t count, DWORD timeout_ms) const;
  std::vector<Fields> Events(const std::string& event) const;

  const std::string& pipe_path() const { return pipe_path_; }
  uint16_t tcp4_port() const { return tcp4_port_; }
  uint16_t tcp6_port() const { return tcp6_port_; }

  // A client of the given transport ("pipe", "tcp4", "tcp6").
  std::unique_ptr<RawClient> Connect(const std::string& transport) const;

 private:
  bool Launch(const std::vector<std::string>& args, bool captured);

  ChildProcess child_;
  std::string log_path_;
  std::string out_path_;
  std::string err_path_;
  std::string pipe_path_;
  uint16_t tcp4_port_ = 0;
  uint16_t tcp6_port_ = 0;
};

}  // namespace test_support
