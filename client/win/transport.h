#pragma once
// Everything in which a pipe channel and a socket channel differ: how a read or
// a write is issued, what the start of a channel sets up, how the transport is
// closed, and which completion statuses still carry data. The channel itself
// only ever calls these.
//
// Binding, issuing and closing go through a Transport, as the configuration
// reader goes through its ConfigPlatform: a channel runs the same against the
// system and against a transport that fails chosen operations.
#include <windows.h>

#include <stdint.h>

#include "client/core/result_codes.h"
#include "client/win/io_context.h"

namespace halyard {

enum class ChannelKind : int32_t {
  SocketChannel = 0,  // a connected TCP socket
  PipeChannel = 1,    // the client end of a named pipe
};

// NT status values that completions and closes deal in.
constexpr Status kStatusBufferOverflow = static_cast<Status>(0x80000005u);
constexpr Status kStatusCancelled = static_cast<Status>(0xC0000120u);
constexpr Status kStatusRemoteDisconnect = static_cast<Status>(0xC000013Cu);
constexpr Status kStatusPipeBroken = static_cast<Status>(0xC000014Bu);
constexpr Status kStatusConnectionReset = static_cast<Status>(0xC000020Du);
constexpr Status kStatusPipeDisconnected = static_cast<Status>(0xC00000B0u);
constexpr Status kStatusPipeClosing = static_cast<Status>(0xC00000B1u);
constexpr Status kStatusConnectionAborted = static_cast<Status>(0xC0000241u);

// What issuing an overlapped operation came to.
struct IssueOutcome {
  // True when the system took the operation, pending or finished in the
  // issuing call: its completion comes through the pool either way.
  bool issued;
  // When it did not: the failure as an NT status.
  Status failure;
};

// The one completion routine of every channel (channel.cpp), where each read
// and write a channel issues ends: through the pool, or, for one that failed
// at submit, called by its issuer.
VOID CALLBACK OnIoComplete(DWORD status, DWORD bytes, LPOVERLAPPED overlapped);

// The I/O calls of a channel. Every operation whose issue reports `issued`
// comes to OnIoComplete exactly once, on a pool thread, also after Close.
class Transport {
 public:
  virtual ~Transport() = default;

  // Routes every completion of the connected handle to OnIoComplete. False
  // when it cannot bind; the handle is then still open.
  virtual bool Bind(ChannelKind kind, HANDLE handle) = 0;
  // The one overlapped read into [data, data + length) with the read block.
  virtual IssueOutcome IssueRead(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length, IoContext* block) = 0;
  // The one overlapped write of [data, data + length) with the write block.
  virtual IssueOutcome IssueWrite(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length,
                                  IoContext* block) = 0;
  // Ends the transport; `read` is the read block while a read is
  // outstanding, else null. A socket stops sending once what was accepted
  // has gone (no reset), its read is cancelled and it is closed; a write
  // still outstanding is left to the close. A pipe handle is closed.
  // Outstanding operations then complete with a failure status.
  // INVALID_HANDLE_VALUE is ignored.
  virtual void Close(ChannelKind kind, HANDLE handle, IoContext* read) = 0;
};

// The system's overlapped pipes and sockets, bound with
// BindIoCompletionCallback (flags 0).
class Win32Transport final : public Transport {
 public:
  bool Bind(ChannelKind kind, HANDLE handle) override;
  IssueOutcome IssueRead(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length, IoContext* block) override;
  IssueOutcome IssueWrite(ChannelKind kind, HANDLE handle, uint8_t* data, uint32_t length, IoContext* block) override;
  void Close(ChannelKind kind, HANDLE handle, IoContext* read) override;
};

// The one Win32Transport of the process, which every channel of the Open
// sequence uses.
Transport& SystemTransport();

namespace transport {

// Start of a channel: a pipe's blocks get their completion events (write block
// first; "CreateEvent failed with %d.\n" on the client's diagnostic stream,
// standard output unless a session moved it to standard error, for each one
// that cannot be made, and that block goes without). Nothing waits on them.
void CreateBlockEvents(ChannelKind kind, IoContext* read_block, IoContext* write_block);
// Closes the events of both blocks (read block first), where they exist.
void CloseBlockEvents(IoContext* read_block, IoContext* write_block);
// Start of a socket channel: TCP_NODELAY when asked for; its result is ignored.
void ApplyStartOptions(ChannelKind kind, HANDLE handle, bool disable_nagle);

// True when a failing completion status still delivered data on this kind: a
// pipe read whose message was longer than the read.
bool IsDataStatus(ChannelKind kind, Status status);

// The NT status and byte count of a completion. The pool hands its routine a
// Win32 error code under some systems and an NT status under others, and under
// Wine reports 0 bytes for a read that ended in buffer overflow; the OVERLAPPED
// itself holds the exact I/O status block either way.
Status CompletionStatus(DWORD reported_status, const OVERLAPPED* overlapped);
DWORD CompletionBytes(DWORD reported_status, DWORD reported_bytes, const OVERLAPPED* overlapped);

// A Win32 or Windows Sockets error code as the NT status that a completion
// would have carried; HRESULT_FROM_WIN32 of the code when there is no closer one.
Status ErrorToStatus(DWORD error);

}  // namespace transport
}  // namespace halyard
