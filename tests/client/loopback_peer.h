#pragma once
// The server side of a real transport, served inside the test process: a named
// pipe with a name of its own, or a TCP listener on 127.0.0.1 or ::1 with an
// ephemeral port. It opens the client end the way the Open sequence does and
// then talks to it with blocking, time-limited calls on the test thread.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "client/win/transport.h"

namespace halyard_test {

enum class PeerKind { Pipe, Tcp4, Tcp6 };

const char* PeerKindName(PeerKind kind);

struct PeerOptions {
  DWORD pipe_type = PIPE_TYPE_BYTE;  // PIPE_TYPE_MESSAGE for message pipes
  DWORD pipe_buffer = 65536;         // the server's buffer sizes, both ways
};

class LoopbackPeer {
 public:
  explicit LoopbackPeer(PeerKind kind, PeerOptions options = PeerOptions());
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  halyard::ChannelKind channel_kind() const;

  // Creates the pipe instance or starts listening.
  bool Listen();
  // Opens the client end as the Open sequence does (CreateFileA with
  // FILE_FLAG_OVERLAPPED, or socket and a blocking connect) and accepts it on
  // the server side. INVALID_HANDLE_VALUE on failure.
  HANDLE ConnectClient();

  // Server side of the accepted connection; false on failure or time-out.
  bool Send(const void* data, size_t length);
  bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
  bool Receive(void* data, size_t length, DWORD timeout_ms);
  // True when nothing arrives within the time (the client sent nothing more).
  bool NothingArrives(DWORD timeout_ms);
  // True when the client's end is found closed within the time.
  bool SeesClientGone(DWORD timeout_ms);
  // Ends the server side: a pipe's handle is closed, a socket closed
  // gracefully; a socket is reset instead when `reset` is true.
  void CloseServer(bool reset = false);

 private:
  bool PipeTransfer(bool write, void* data, DWORD length, DWORD timeout_ms, DWORD* done);

  bool timed_out_ = false;  // the last Receive failed for lack of time only
  PeerKind kind_;
  PeerOptions options_;
  std::string pipe_name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE pipe_event_ = nullptr;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET server_ = INVALID_SOCKET;
  sockaddr_storage address_{};
  int address_length_ = 0;
};

// A message of `size` bytes: the little-endian size word, then bytes that
// follow from `tag`, so that order and integrity can be checked.
std::vector<uint8_t> MakeMessage(uint32_t size, uint8_t tag);
// A size word alone, then filler, for refused sizes.
std::vector<uint8_t> MakeSizeWord(uint32_t size_word, uint32_t total_length);

// Handles of this process. GetProcessHandleCount where the system reports it;
// under Wine (which reports 0) the system handle table is counted instead.
long ProcessHandleCount();

}  // namespace halyard_test
