#include "allocation.h"

#include <stdlib.h>

#include <atomic>

namespace halyard {
namespace {

std::atomic<AllocationHook*> g_hook{nullptr};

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
  }
  return "unknown";
}

void* Allocate(size_t size, AllocationSite site) {
  AllocationHook* hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr && !hook->Allow(size, site)) return nullptr;
  return malloc(size);
}

void Free(void* block) { free(block); }

void SetAllocationHook(AllocationHook* hook) { g_hook.store(hook, std::memory_order_release); }

}  // namespace halyard
