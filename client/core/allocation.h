#pragma once
// The client's one allocation point. Every heap block the client takes (the
// connection object, the receive buffer and its growth, message records, and
// what an Open attempt shares with its worker thread: a name being resolved,
// a pipe on another machine being opened) comes from Allocate and goes back
// through Free, so a test can see, count and refuse exactly the client's
// allocations and nobody else's. Without a hook installed
// Allocate is malloc behind one null check. Compiles without the Windows
// headers.
#include <stddef.h>
#include <stdint.h>

namespace halyard {

// What a block is for; only a hook looks at it.
enum class AllocationSite : uint32_t {
  ConnectionObject = 0,  // a Connection (its channel and outgoing buffer inside)
  ReceiveBuffer = 1,     // the framing's first receive buffer, at attach
  ReceiveGrowth = 2,     // a larger receive buffer for a long message
  OutgoingRecord = 3,    // a flush's copy of the outgoing buffer
  ReceivedRecord = 4,    // the whole messages of a read, taken out of the framing
  NameResolution = 5,    // what a TCP attempt shares with its resolver thread
  PipeOpening = 6,       // what a pipe attempt on another machine shares with its opener thread
};

const char* AllocationSiteName(AllocationSite site);

// Asked before every allocation while installed, on whichever thread
// allocates; false refuses it and Allocate returns null.
class AllocationHook {
 public:
  virtual bool Allow(size_t size, AllocationSite site) = 0;

 protected:
  ~AllocationHook() = default;
};

// A block of `size` bytes, or null when out of memory or refused by the hook.
void* Allocate(size_t size, AllocationSite site);
// Gives back a block from Allocate; null is ignored.
void Free(void* block);
// Blocks taken from Allocate and not yet given back, process-wide: a test
// compares it before and after a scenario to see that nothing leaked.
int32_t LiveBlockCount();

// Installs the hook (null removes it). The caller keeps it alive until it is
// removed and no allocation of the client can be running.
void SetAllocationHook(AllocationHook* hook);

}  // namespace halyard
