// The per-thread call timeout.
#include "transport/deadline.h"

#include <limits>

namespace binder_host::transport {

namespace {
// Holds each thread's call timeout and converts deadlines into wait lengths; forCall reads the
// timeout when called, so a later change leaves existing deadlines alone.
thread_local uint32_t tCallTimeoutMs = 0;
}

Deadline Deadline::forCall() {
  return tCallTimeoutMs == 0 ? never() : after(std::chrono::milliseconds(tCallTimeoutMs));
}

std::chrono::microseconds Deadline::remaining() const {
  if (isNever()) return std::chrono::microseconds::max();
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when_ - Clock::now());
  return left.count() > 0 ? left : std::chrono::microseconds(0);
}

int Deadline::remainingMs() const {
  // Tested before the rounding below, which would overflow on the maximum that remaining() returns
  // here.
  if (isNever()) return -1;
  const auto left = remaining();
  // Rounded up, so that a wait never ends before the deadline it was given.
  const auto ms = (left.count() + 999) / 1000;
  // 1 microsecond left gives 1 ms and 1001 give 2; longer waits than an int holds are capped.
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

uint32_t threadCallTimeoutMs() {
  return tCallTimeoutMs;
}

uint32_t setThreadCallTimeoutMs(uint32_t timeoutMs) {
  const uint32_t previous = tCallTimeoutMs;
  tCallTimeoutMs = timeoutMs;
  return previous;
}

}  // namespace binder_host::transport
