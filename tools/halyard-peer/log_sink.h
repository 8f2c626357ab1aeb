#pragma once
// Where the JSON lines go: standard output or a file. Lines from all threads
// are written whole, one write each, with nothing buffered, so a reader of
// the file sees every line as soon as it is written.
#include <windows.h>

#include <string>

namespace halyard_peer {

class LogSink {
 public:
  LogSink();
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Makes the file anew; others may read it while it is written. Without a
  // file the lines go to standard output.
  bool OpenFile(const std::string& path, DWORD* error);
  void Write(const std::string& line);

 private:
  HANDLE handle_;
  bool owned_ = false;
  CRITICAL_SECTION lock_;
};

}  // namespace halyard_peer
