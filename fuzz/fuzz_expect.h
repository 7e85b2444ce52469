// An expectation that aborts, so libFuzzer keeps the input as a reproducer, and a cursor over the
// input. Needs nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace ztchip_fuzz {

// Called before the abort, e.g. by a test to name the input that failed.
using FailureReporter = void (*)();
inline FailureReporter& failureReporter() {
  static FailureReporter reporter = nullptr;
  return reporter;
}

[[noreturn]] inline void expectationFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
  if (FailureReporter reporter = failureReporter()) reporter();
  std::abort();
}

#define FUZZ_EXPECT(condition)        \
  ((condition) ? static_cast<void>(0) \
               : ::ztchip_fuzz::expectationFailed(#condition, __FILE__, __LINE__))

// Takes bytes from the front of the input; past its end every byte reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint32_t u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return value;
  }
  const uint8_t* rest() const { return data_; }
  size_t restSize() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace ztchip_fuzz
