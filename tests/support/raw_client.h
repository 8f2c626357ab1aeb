#pragma once
// A plain client of the peer over a named pipe or a TCP socket, written with
// nothing but system calls, so that it checks the peer rather than sharing
// code with it.
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include <memory>
#include <string>

#include "tests/support/client_messages.h"
#include "tests/support/read_result.h"

namespace test_support {

class RawClient {
 public:
  virtual ~RawClient() = default;
  virtual bool Send(const Bytes& bytes) = 0;
  // One read of at most capacity bytes, waiting at most timeout_ms.
  virtual ReadResult ReadSome(uint8_t* buffer, size_t capacity, DWORD timeout_ms, size_t* got) = 0;
  virtual void Close() = 0;

  // Reads exactly n bytes within timeout_ms in all; Data when they came.
  ReadResult ReadExact(size_t n, DWORD timeout_ms, Bytes* out);
  // Reads until the peer closes (Closed), discarding what comes, or times out.
  ReadResult WaitClosed(DWORD timeout_ms, size_t* bytes_before_close = nullptr);
};

// transport: "pipe" (path is the full pipe path), "tcp4" or "tcp6" (port).
std::unique_ptr<RawClient> ConnectPipe(const std::string& path);
std::unique_ptr<RawClient> ConnectTcp(bool ipv6, uint16_t port);

// For the stop-reading test: how much can be written before the peer's
// side stops taking more. A pipe write of `size` bytes that is still pending
// after wait_ms; for TCP the bytes a non-blocking sender got rid of before
// it would block (0 if it never blocked within max_total).
bool PipeWriteStaysPending(RawClient* client, size_t size, DWORD wait_ms);
size_t TcpSendUntilBlocked(RawClient* client, size_t max_total);

}  // namespace test_support
