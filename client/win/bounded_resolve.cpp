#include "bounded_resolve.h"

#include <string.h>

#include "client/core/allocation.h"

namespace halyard {
namespace {

// What the waiting attempt and its worker share; whichever lets go last
// frees it, together with an answer that nobody took. The names are copied
// into the same block, behind it: the attempt's own may be gone by the time
// a late worker looks at them.
struct Resolution {
  volatile LONG refs;  // the attempt's and the worker's
  NameResolver resolver;
  void* context;
  addrinfo hints;
  const char* node;
  const char* service;
  addrinfo* result;
  int error;
};

void LetGo(Resolution* r) {
  if (InterlockedDecrement(&r->refs) != 0) return;
  if (r->result != nullptr) freeaddrinfo(r->result);
  Free(r);
}

DWORD WINAPI ResolveOnWorker(void* argument) {
  Resolution* r = static_cast<Resolution*>(argument);
  r->error = r->resolver != nullptr ? r->resolver(r->node, r->service, &r->hints, &r->result, r->context)
                                    : getaddrinfo(r->node, r->service, &r->hints, &r->result);
  LetGo(r);
  // The Windows Sockets reference the attempt took for this thread, given
  // back after its last call into them (a late answer's freeaddrinfo above):
  // a failed Open may have stopped the client's own meanwhile.
  WSACleanup();
  return 0;
}

// Copies `text` (null stays null) to *place and moves *place past it.
const char* CopyText(const char* text, char** place) {
  if (text == nullptr) return nullptr;
  const size_t size = strlen(text) + 1;
  char* copy = *place;
  memcpy(copy, text, size);
  *place += size;
  return copy;
}

}  // namespace

int ResolveBounded(NameResolver resolver, void* context, const char* node, const char* service, const addrinfo& hints,
                   addrinfo** result, DWORD bound_ms) {
  *result = nullptr;
  const size_t texts = (node != nullptr ? strlen(node) + 1 : 0) + (service != nullptr ? strlen(service) + 1 : 0);
  Resolution* r = static_cast<Resolution*>(Allocate(sizeof(Resolution) + texts, AllocationSite::NameResolution));
  if (r == nullptr) return WSA_NOT_ENOUGH_MEMORY;
  memset(r, 0, sizeof(Resolution));
  char* place = reinterpret_cast<char*>(r + 1);
  r->node = CopyText(node, &place);
  r->service = CopyText(service, &place);
  r->resolver = resolver;
  r->context = context;
  r->hints = hints;
  r->refs = 2;
  // Taken here, before the worker can exist, so that no moment of its life
  // goes without it.
  WSADATA data;
  const int started = WSAStartup(0x0002, &data);
  if (started != 0) {
    Free(r);
    return started;
  }
  HANDLE worker = CreateThread(nullptr, 0, ResolveOnWorker, r, 0, nullptr);
  if (worker == nullptr) {
    WSACleanup();
    Free(r);
    return WSA_NOT_ENOUGH_MEMORY;
  }
  // The thread's end is the answer: no clock is looked at but the bound.
  const bool answered = WaitForSingleObject(worker, bound_ms) == WAIT_OBJECT_0;
  CloseHandle(worker);
  int error = WSATRY_AGAIN;
  if (answered) {
    // The worker has let go already; the answer is the attempt's.
    error = r->error;
    *result = r->result;
    r->result = nullptr;
  }
  LetGo(r);
  return error;
}

}  // namespace halyard
