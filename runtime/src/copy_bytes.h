// A memcpy for payloads. On some x86 processors (AMD EPYC here) glibc's large-copy path runs
// 10-20x slower when the destination lies a few bytes past the source modulo the page size; a
// parcel's bytes meet the caller's buffers at any offset, so those copies go another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace binder_host {

inline void copyBytes(void* dst, const void* src, size_t n) {
  constexpr size_t kBlock = 64;
  // Measured: 1.3-2.5 GB/s at 4-31 bytes, 22 at 32-63 (still above the blocks' 14-17), 40 else.
  constexpr size_t kSlowBand = 32;
  const auto gap = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(src)) & 4095;
  if (n < 1024 || gap == 0 || gap >= kSlowBand) {
    std::memcpy(dst, src, n);
    return;
  }
  // Each block is loaded whole before it is stored, in registers: no load waits on a store that
  // only looks like the same address.
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint64_t block[kBlock / sizeof(uint64_t)];
    std::memcpy(block, s + i, kBlock);
    std::memcpy(d + i, block, kBlock);
  }
  std::memcpy(d + i, s + i, n - i);
}

}  // namespace binder_host
