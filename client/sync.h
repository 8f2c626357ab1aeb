/*
 * Gives both builds the same counter functions and lock class. Lock enters a CriticalSection when
 * constructed and leaves it when destroyed, so an early return releases it too.
 */
#pragma once
// Interlocked counters and critical sections. On Windows these are the system's
// own; the native (fuzz/sanitizer) build gets a thin std equivalent.
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <atomic>
#include <mutex>
#endif

namespace halyard {

#ifdef _WIN32
using Counter32 = volatile LONG;
inline int32_t AtomicIncrement(Counter32* c) { return InterlockedIncrement(c); }
// Returns the value after the change, as the std version does: of two threads dropping a count of
// 2, one gets 1 and the other 0.
inline int32_t AtomicDecrement(Counter32* c) { return InterlockedDecrement(c); }
// Swaps 0 for 0, so the counter keeps its value whatever it holds.
inline int32_t AtomicRead(Counter32* c) { return InterlockedCompareExchange(c, 0, 0); }

class CriticalSection {
 public:
  explicit CriticalSection(DWORD spin_count = 0) {
    InitializeCriticalSectionAndSpinCount(&cs_, spin_count);
  }
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&cs_); }
  void Leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};
#else
using Counter32 = std::atomic<int32_t>;
inline int32_t AtomicIncrement(Counter32* c) { return ++*c; }
inline int32_t AtomicDecrement(Counter32* c) { return --*c; }
inline int32_t AtomicRead(Counter32* c) { return c->load(); }

class CriticalSection {
 public:
  explicit CriticalSection(unsigned long /*spin_count*/ = 0) {}
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }

 private:
  // Recursive because a Windows critical section lets its owning thread enter again; with a plain
  // mutex such nesting would be undefined behaviour.
  std::recursive_mutex m_;
};
#endif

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
