#pragma once
// A command runner started with --serve as a child process, its standard
// error read as it comes (a thread of the helper reads it), so that a test
// finds where the hub listens and sees its clients come and go.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

class HubProcess {
 public:
  HubProcess() = default;
  ~HubProcess();  // ends a child that still runs
  HubProcess(const HubProcess&) = delete;
  HubProcess& operator=(const HubProcess&) = delete;

  // Starts `exe --serve args...` in `folder` (empty: the test's own).
  bool Start(const std::string& exe, const std::vector<std::string>& args, const std::string& folder = "");
  // Waits for its "listening" line and reads the port and pipe from it.
  bool WaitListening(DWORD timeout_ms);
  // Waits until a line of standard error holds `text`.
  bool WaitForText(const std::string& text, DWORD timeout_ms);
  bool WaitExit(DWORD timeout_ms, DWORD* exit_code);
  // Everything it wrote to standard error so far.
  std::string Errors();

  uint16_t port() const { return port_; }
  const std::string& pipe_path() const { return pipe_path_; }
  DWORD process_id() const { return child_.process_id(); }

 private:
  void ReadErrors();

  ChildProcess child_;
  HANDLE errors_ = nullptr;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  uint16_t port_ = 0;
  std::string pipe_path_;
};

}  // namespace test_support
