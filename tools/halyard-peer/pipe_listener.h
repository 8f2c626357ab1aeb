#pragma once
// Accepts clients on a named pipe, one pipe instance per client. An unused
// instance is always waiting, so a client that comes while another is being
// served finds the pipe (at worst busy for a moment, never missing).
#include <windows.h>

#include <string>

namespace halyard_peer {

class PeerRun;

class PipeListener {
 public:
  PipeListener() = default;
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  // Creates the first instance of \\.\pipe\<name> and starts accepting. Fails
  // (with a message) when the name is taken, e.g. by another peer.
  bool Start(const std::string& name, PeerRun* run, std::string* error);
  // Waits for the accepting thread, which ends once the stop event is set.
  void Join();
  const std::string& path() const { return path_; }

 private:
  static DWORD WINAPI Thread(void* param);
  void Accept();
  HANDLE CreateInstance(bool first);

  std::string path_;
  PeerRun* run_ = nullptr;
  HANDLE waiting_ = INVALID_HANDLE_VALUE;  // the instance waiting for a client
  HANDLE thread_ = nullptr;
};

}  // namespace halyard_peer
