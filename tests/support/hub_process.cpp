/*
 * Runs a child with a pipe on its standard error and gathers what it writes. Start makes the pipe,
 * launches the child and starts the thread; ReadErrors appends each chunk to text_ under lock_ and
 * signals changed_, on which WaitForText sleeps. WaitListening builds on that wait and takes port_
 * and pipe_path_ out of the line it finds.
 */
#include "tests/support/hub_process.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace test_support {

HubProcess::~HubProcess() {
  // The child must end first: that closes its write end, so ReadFile in the thread fails and the
  // join returns. Only then is errors_ out of use.
  child_.End();
  if (reader_.joinable()) reader_.join();
  if (errors_ != nullptr) CloseHandle(errors_);
}

bool HubProcess::Start(const std::string& exe, const std::vector<std::string>& args, const std::string& folder) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_errors = nullptr;
  if (!CreatePipe(&errors_, &child_errors, &inherit, 0)) return false;
  // CreatePipe made both ends inheritable, but only the write end is for the child.
  SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
  ChildStart start;
  start.program = exe;
  start.args = {"--serve"};
  start.args.insert(start.args.end(), args.begin(), args.end());
  start.folder = folder;
  start.error = child_errors;
  const bool started = child_.Start(start);
  // As long as this process held a write end too, the reader would never see the pipe end.
  CloseHandle(child_errors);
  if (!started) return false;
  reader_ = std::thread(&HubProcess::ReadErrors, this);
  return true;
}

void HubProcess::ReadErrors() {
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    text_.append(buffer, got);
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock_);
  ended_ = true;
  changed_.notify_all();
}

bool HubProcess::WaitForText(const std::string& text, DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // The wait also stops when the output ends, so the text is looked for again to tell a match from
  // an end.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    return text_.find(text) != std::string::npos || ended_;
  }) && text_.find(text) != std::string::npos;
}

bool HubProcess::WaitListening(DWORD timeout_ms) {
  if (!WaitForText("\"event\":\"listening\"", timeout_ms)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  const size_t at = text_.rfind('{', text_.find("\"event\":\"listening\""));
  const size_t end = text_.find('\n', at);
  if (end == std::string::npos) return false;
  const nlohmann::json line = nlohmann::json::parse(text_.substr(at, end - at), nullptr, false);
  if (line.is_discarded()) return false;
  if (line.contains("port")) port_ = line["port"].get<uint16_t>();
  if (line.contains("pipe")) pipe_path_ = line["pipe"].get<std::string>();
  return true;
}

bool HubProcess::WaitExit(DWORD timeout_ms, DWORD* exit_code) { return child_.Wait(timeout_ms, exit_code); }

std::string HubProcess::Errors() {
  std::lock_guard<std::mutex> hold(lock_);
  return text_;
}

}  // namespace test_support
