/*
 * Wraps malloc and free with an optional veto and a process-wide count of live blocks. Allocate
 * asks the installed hook first, and its refusal looks to the caller just like running out of
 * memory. The hook pointer and the count are atomic because different threads may allocate and
 * free at once.
 */
#include "allocation.h"

#include <stdlib.h>

#include <atomic>

namespace halyard {
namespace {

std::atomic<AllocationHook*> g_hook{nullptr};
std::atomic<int32_t> g_live_blocks{0};

}  // namespace

const char* AllocationSiteName(AllocationSite site) {
  switch (site) {
    case AllocationSite::ConnectionObject:
      return "connection object";
    case AllocationSite::ReceiveBuffer:
      return "receive buffer";
    case AllocationSite::ReceiveGrowth:
      return "receive buffer growth";
    case AllocationSite::OutgoingRecord:
      return "outgoing record";
    case AllocationSite::ReceivedRecord:
      return "received record";
    case AllocationSite::NameResolution:
      return "name resolution";
    case AllocationSite::PipeOpening:
      return "pipe opening";
  }
  return "unknown";
}

void* Allocate(size_t size, AllocationSite site) {
  // Pairs with the release store in SetAllocationHook, so what the installing thread wrote to the
  // hook beforehand is visible here.
  AllocationHook* hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr && !hook->Allow(size, site)) return nullptr;
  void* block = malloc(size);
  if (block != nullptr) g_live_blocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
  free(block);
}

int32_t LiveBlockCount() { return g_live_blocks.load(); }

void SetAllocationHook(AllocationHook* hook) { g_hook.store(hook, std::memory_order_release); }

}  // namespace halyard
