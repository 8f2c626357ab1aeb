/*
 * Keeps a list of allocation requests under one mutex and turns down the one whose position was
 * chosen at construction. The list doubles as the counter: a request's position is the number
 * recorded before it plus one.
 */
#include "tests/support/failing_allocations.h"

namespace test_support {

FailingAllocations::FailingAllocations(uint32_t fail_at) : fail_at_(fail_at) { halyard::SetAllocationHook(this); }

FailingAllocations::~FailingAllocations() { halyard::SetAllocationHook(nullptr); }

bool FailingAllocations::Allow(size_t size, halyard::AllocationSite site) {
  std::lock_guard<std::mutex> hold(lock_);
  // With fail_at_ 3, two recorded calls make this one the third, so it is refused; 0 never
  // matches, as the sum starts at 1.
  const bool refuse = calls_.size() + 1 == fail_at_;
  calls_.push_back(AllocationCall{site, size, phase_, refuse});
  return !refuse;
}

void FailingAllocations::SetPhase(const std::string& phase) {
  std::lock_guard<std::mutex> hold(lock_);
  phase_ = phase;
}

std::vector<AllocationCall> FailingAllocations::Calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

bool FailingAllocations::Refused() {
  std::lock_guard<std::mutex> hold(lock_);
  return fail_at_ != 0 && calls_.size() >= fail_at_;
}

std::string Describe(const AllocationCall& call) {
  return std::string(halyard::AllocationSiteName(call.site)) + ", " + std::to_string(call.size) + " bytes, in " +
         call.phase;
}

}  // namespace test_support
