#pragma once
// Interlocked counters and the critical section of the queues and channels.
// The counters are lock-free atomics (sequentially consistent, as the system's
// Interlocked calls are). The critical section is declared here and built per
// platform: the system's own on Windows (client/win/critical_section.cpp), a
// recursive std mutex in the native build (critical_section_std.cpp), so this
// header needs no Windows header.
#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace halyard {

using Counter32 = std::atomic<int32_t>;
inline int32_t AtomicIncrement(Counter32* c) { return ++*c; }
inline int32_t AtomicDecrement(Counter32* c) { return --*c; }
inline int32_t AtomicRead(Counter32* c) { return c->load(); }

// Re-entrant by the owning thread, like a Windows critical section.
class CriticalSection {
 public:
  // `spin_count`: how long a contended Enter spins before it sleeps, where
  // the platform's lock spins at all.
  explicit CriticalSection(uint32_t spin_count = 0);
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  void Leave();

  // Room for the platform's lock object, which each implementation checks:
  // a CRITICAL_SECTION is 24 bytes on 32-bit and 40 on 64-bit Windows.
  static constexpr size_t kStorageSize = 6 * sizeof(void*);

 private:
  alignas(void*) unsigned char storage_[kStorageSize];
};

// Holds a critical section for one scope.
class Lock {
 public:
  explicit Lock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~Lock() { cs_.Leave(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace halyard
