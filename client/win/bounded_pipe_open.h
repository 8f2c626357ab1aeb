#pragma once
// Opening the client end of a pipe on another machine, bounded. CreateFileA
// on "\\MACHINE\pipe\..." first waits for a file-sharing session with that
// machine, tens of seconds when it is off: the open runs on a thread of its
// own, and the attempt stops waiting at the bound and cancels the open
// (CancelSynchronousIo). A handle the thread still gets afterwards is closed
// by the thread. A local pipe ("\\.\pipe\...") opens at once and needs none
// of this.
#include <windows.h>

namespace halyard {

// The longest an attempt waits for a pipe on another machine to open.
constexpr DWORD kRemotePipeOpenBoundMs = 5000;

// CreateFileA's contract for the client end of a pipe: the handle, or
// INVALID_HANDLE_VALUE with the thread's last error set. Tests stand in
// their own.
using PipeOpener = HANDLE (*)(const char* path, void* context);

// Opens `path` with `opener` on a worker thread and waits for it at most
// bound_ms. The handle, or INVALID_HANDLE_VALUE with *error: the opener's
// error, ERROR_TIMEOUT when it did not finish in time,
// ERROR_NOT_ENOUGH_MEMORY when the worker could not be set up.
HANDLE OpenPipeBounded(PipeOpener opener, void* context, const char* path, DWORD bound_ms, DWORD* error);

}  // namespace halyard
