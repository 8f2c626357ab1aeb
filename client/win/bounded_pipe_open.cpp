#include "bounded_pipe_open.h"

#include <stddef.h>
#include <string.h>

#include "client/core/allocation.h"

namespace halyard {
namespace {

// Who has the opened handle: the waiting attempt takes it while the open is
// still its own; once it has given up, the worker closes what it got.
constexpr LONG kOpening = 0;
constexpr LONG kOpened = 1;
constexpr LONG kGivenUp = 2;

// What the waiting attempt and its worker share; whichever lets go last
// frees it. The path is copied into the same block, behind it.
struct PipeOpening {
  volatile LONG refs;  // the attempt's and the worker's
  volatile LONG state;
  PipeOpener opener;
  void* context;
  HANDLE handle;
  DWORD error;
  char path[1];
};

void LetGo(PipeOpening* p) {
  if (InterlockedDecrement(&p->refs) == 0) Free(p);
}

DWORD WINAPI OpenOnWorker(void* argument) {
  PipeOpening* p = static_cast<PipeOpening*>(argument);
  HANDLE handle = p->opener(p->path, p->context);
  p->error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  p->handle = handle;
  // Published after the handle and the error; an attempt that gave up first
  // never looks at them, so the handle is the worker's to close.
  if (InterlockedCompareExchange(&p->state, kOpened, kOpening) == kGivenUp && handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
  LetGo(p);
  return 0;
}

}  // namespace

HANDLE OpenPipeBounded(PipeOpener opener, void* context, const char* path, DWORD bound_ms, DWORD* error) {
  const size_t path_size = strlen(path) + 1;
  PipeOpening* p =
      static_cast<PipeOpening*>(Allocate(offsetof(PipeOpening, path) + path_size, AllocationSite::PipeOpening));
  if (p == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  p->refs = 2;
  p->state = kOpening;
  p->opener = opener;
  p->context = context;
  p->handle = INVALID_HANDLE_VALUE;
  p->error = ERROR_SUCCESS;
  memcpy(p->path, path, path_size);
  HANDLE worker = CreateThread(nullptr, 0, OpenOnWorker, p, 0, nullptr);
  if (worker == nullptr) {
    Free(p);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  // The thread's end is the answer: no clock is looked at but the bound.
  if (WaitForSingleObject(worker, bound_ms) != WAIT_OBJECT_0 &&
      InterlockedCompareExchange(&p->state, kGivenUp, kOpening) == kOpening) {
    // The open is the worker's now. Cancelled so that the thread does not
    // wait out the system's own time for a machine that does not answer;
    // nothing to cancel (the open has just ended) is no failure.
    CancelSynchronousIo(worker);
    CloseHandle(worker);
    LetGo(p);
    *error = ERROR_TIMEOUT;
    return INVALID_HANDLE_VALUE;
  }
  CloseHandle(worker);
  // Opened (or failed) in time, or just as the bound passed: the result is
  // the attempt's.
  HANDLE handle = p->handle;
  *error = p->error;
  LetGo(p);
  return handle;
}

}  // namespace halyard
