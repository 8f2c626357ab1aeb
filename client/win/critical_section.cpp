// The critical section of the Windows build: the system's own, with the
// spin count the caller asks for.
#include <windows.h>

#include "client/core/sync.h"

namespace halyard {

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

static_assert(sizeof(CRITICAL_SECTION) <= CriticalSection::kStorageSize,
              "CRITICAL_SECTION must fit the critical section's storage");
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*),
              "CRITICAL_SECTION must fit the critical section's alignment");

CriticalSection::CriticalSection(uint32_t spin_count) {
  InitializeCriticalSectionAndSpinCount(Section(storage_), spin_count);
}
CriticalSection::~CriticalSection() { DeleteCriticalSection(Section(storage_)); }
void CriticalSection::Enter() { EnterCriticalSection(Section(storage_)); }
void CriticalSection::Leave() { LeaveCriticalSection(Section(storage_)); }

}  // namespace halyard
