#pragma once
// A client of the hub that speaks lines: a RawClient (pipe or TCP) with the
// bytes it reads cut at line feeds.
#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/raw_client.h"

namespace test_support {

class LineClient {
 public:
  explicit LineClient(std::unique_ptr<RawClient> raw) : raw_(std::move(raw)) {}
  // Over the hub's pipe (full path) or its TCP port on 127.0.0.1 or ::1.
  static std::unique_ptr<LineClient> Pipe(const std::string& path);
  static std::unique_ptr<LineClient> Tcp(uint16_t port, bool ipv6 = false);

  bool Send(const std::string& bytes);
  // The next line without its line feed: Data, or Closed / Timeout / Error.
  ReadResult NextLine(DWORD timeout_ms, std::string* line);
  // Reads until the hub closes the connection (Closed), counting the bytes.
  ReadResult WaitClosed(DWORD timeout_ms, size_t* bytes = nullptr);
  void Close() { raw_->Close(); }
  RawClient* raw() { return raw_.get(); }

 private:
  std::unique_ptr<RawClient> raw_;
  std::string buffer_;
};

}  // namespace test_support
