// The critical section of the native build: a recursive std mutex, which does
// not spin.
#include <mutex>
#include <new>

#include "sync.h"

namespace halyard {

namespace {
std::recursive_mutex& Mutex(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::recursive_mutex*>(storage));
}
}  // namespace

static_assert(sizeof(std::recursive_mutex) <= CriticalSection::kStorageSize,
              "the mutex must fit the critical section's storage");
static_assert(alignof(std::recursive_mutex) <= alignof(void*),
              "the mutex must fit the critical section's alignment");

CriticalSection::CriticalSection(uint32_t /*spin_count*/) { new (storage_) std::recursive_mutex(); }
CriticalSection::~CriticalSection() { Mutex(storage_).~recursive_mutex(); }
void CriticalSection::Enter() { Mutex(storage_).lock(); }
void CriticalSection::Leave() { Mutex(storage_).unlock(); }

}  // namespace halyard
