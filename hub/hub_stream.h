#pragma once
// One client's connection, a named pipe instance or a TCP socket, read and
// written with overlapped calls whose OVERLAPPED carries a manual-reset
// event, so that the client's thread waits for its read, its write and its
// wake at once.
#include <winsock2.h>
#include <windows.h>

#include <string>

class HubStream {
 public:
  virtual ~HubStream() = default;
  // Starts the operation; false when it failed at once (GetLastError).
  virtual bool StartRead(char* buffer, DWORD size, OVERLAPPED* ov) = 0;
  virtual bool StartWrite(const char* bytes, DWORD size, OVERLAPPED* ov) = 0;
  // The finished operation's bytes; false when it failed (0 bytes read: the
  // end of the peer's sending).
  virtual bool Finish(OVERLAPPED* ov, DWORD* bytes) = 0;
  // Ends what is pending (its events are set once it has come back).
  virtual void Cancel() = 0;
  // Closes the connection: `graceful` after everything was written.
  virtual void Close(bool graceful) = 0;
  // Writes a short line before anything else was (a refusal): waits at most
  // timeout_ms for it to be taken.
  bool WriteNow(const std::string& line, DWORD timeout_ms);
};

// Takes the connected pipe instance over.
HubStream* PipeStream(HANDLE pipe);
// Takes the accepted socket over.
HubStream* SocketStream(SOCKET socket);
