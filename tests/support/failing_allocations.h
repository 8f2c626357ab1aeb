#pragma once
// A hook on the client's allocation point (client/core/allocation.h) that
// refuses one chosen allocation and lists every allocation asked for while it
// is installed, with the phase of the test it came in: the allocation-failure
// torture's eyes. Allocations come from the caller's thread and from pool
// threads alike.
#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/core/allocation.h"

namespace test_support {

struct AllocationCall {
  halyard::AllocationSite site;
  size_t size;
  std::string phase;  // what the test was doing (SetPhase) when it came
  bool refused;
};

class FailingAllocations final : public halyard::AllocationHook {
 public:
  // Installs itself and refuses call number `fail_at` (the first call is 1;
  // 0 refuses none).
  explicit FailingAllocations(uint32_t fail_at);
  // Removes itself: no allocation of the client may be running any more.
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  bool Allow(size_t size, halyard::AllocationSite site) override;

  void SetPhase(const std::string& phase);
  std::vector<AllocationCall> Calls();
  // Whether the call to refuse came.
  bool Refused();

 private:
  const uint32_t fail_at_;
  std::mutex lock_;
  std::string phase_;
  std::vector<AllocationCall> calls_;
};

// "outgoing record, 296 bytes, in Open".
std::string Describe(const AllocationCall& call);

}  // namespace test_support
