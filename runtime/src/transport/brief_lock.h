// Waiting for a moment without sleeping: a hint to the processor for spin loops, and the lock
// of a mutex that is only ever held for a few instructions.
#pragma once

#include <mutex>

namespace binder_host::transport {

// Tells the processor this thread is spinning (frees its core's resources for the sibling).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Locks `mutex`, first trying for a moment before sleeping on it: where the holder needs tens
// of nanoseconds, a sleep and the wake-up it asks of the unlocker cost microseconds each (a
// pool of channels that many callers take and give back at once).
inline std::unique_lock<std::mutex> lockBriefly(std::mutex& mutex) {
  constexpr int kTries = 100;
  for (int i = 0; i < kTries; ++i) {
    if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
    cpuRelax();
  }
  return std::unique_lock<std::mutex>(mutex);
}

}  // namespace binder_host::transport
