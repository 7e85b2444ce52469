// A memcpy for payloads. On some x86 processors (AMD EPYC here) glibc's copy runs 10-20x slower
// when the destination lies a few bytes past the source modulo the page size (each load waits on
// a store that only looks like the same address); a parcel's bytes meet the caller's buffers at
// any offset, so those copies go another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace binder_host {

inline void copyBytes(void* dst, const void* src, size_t n) {
  // Measured at 1-512 KiB: 2-3 GB/s at 4-31 bytes, where the loop below runs at 35-45 and
  // glibc elsewhere at 25-50 (lower as the copy outgrows the cache).
  constexpr size_t kSlowBand = 32;
  const auto gap = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & 4095;
  if (n < 1024 || gap == 0 || gap >= kSlowBand) {
    std::memcpy(dst, src, n);
    return;
  }
  // From the end down, a block of 64 bytes in registers at a time: every store then lies above
  // the loads that follow it, so none of them can look like a load's address.
  using Vector = uint8_t __attribute__((vector_size(16)));
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = n;
  while (i >= 64) {
    i -= 64;
    Vector a, b, c, e;
    std::memcpy(&a, s + i, 16);
    std::memcpy(&b, s + i + 16, 16);
    std::memcpy(&c, s + i + 32, 16);
    std::memcpy(&e, s + i + 48, 16);
    std::memcpy(d + i, &a, 16);
    std::memcpy(d + i + 16, &b, 16);
    std::memcpy(d + i + 32, &c, 16);
    std::memcpy(d + i + 48, &e, 16);
  }
  std::memcpy(d, s, i);
}

}  // namespace binder_host
