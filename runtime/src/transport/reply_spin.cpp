// The reply spin's policy.
#include "transport/reply_spin.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "transport/brief_lock.h"

namespace binder_host::transport {

namespace {

// Decides, before a caller blocks for a reply, whether to poll the channel first, and remembers
// misses so that slow channels are polled less often. beforeWait() checks the budget, the calls
// left to skip and the process-wide count of waiting calls, then spins no longer than the budget
// and the deadline allow. Budget and waiting limit are computed once per process. The count is a
// relaxed atomic because it only steers this choice and guards no data.
constexpr std::chrono::microseconds kDefaultBudget{50};
constexpr std::chrono::microseconds kMaxBudget{1000};

std::chrono::microseconds budgetFromEnvironment() {
  // hardware_concurrency() may return 0 when the count is unknown, and that turns spinning off
  // too.
  if (std::thread::hardware_concurrency() < 2) return std::chrono::microseconds(0);
  const char* value = std::getenv("BINDER_HOST_REPLY_SPIN_US");
  if (value == nullptr || *value == '\0') return kDefaultBudget;
  char* end = nullptr;
  const long us = std::strtol(value, &end, 10);
  if (*end != '\0' || us < 0) return kDefaultBudget;
  return std::min(std::chrono::microseconds(us), kMaxBudget);
}

std::atomic<uint32_t> gWaiting{0};

}  // namespace

ReplySpin::Waiting::Waiting() {
  gWaiting.fetch_add(1, std::memory_order_relaxed);
}

ReplySpin::Waiting::~Waiting() {
  gWaiting.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t ReplySpin::maxWaitingToSpin() {
  static const uint32_t most = std::max(1u, std::thread::hardware_concurrency() / 4);
  return most;
}

std::chrono::microseconds ReplySpin::defaultBudget() {
  static const std::chrono::microseconds budget = budgetFromEnvironment();
  return budget;
}

bool ReplySpin::beforeWait(Stream& stream, Deadline deadline) {
  if (budget_.count() == 0) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  if (gWaiting.load(std::memory_order_relaxed) > maxWaitingToSpin()) return false;
  std::chrono::microseconds spin = budget_;
  if (!deadline.isNever()) spin = std::min(spin, deadline.remaining());
  if (stream.readableWithin(spin)) {
    backoff_ = 0;
    return true;
  }
  // Misses in a row give skips of 1, 2, 4 and so on up to 256; one hit resets this to 0.
  backoff_ = backoff_ == 0 ? 1 : std::min(backoff_ * 2, kMaxSkip);
  skip_ = backoff_;
  return false;
}

bool spinUntilReadable(int fd, std::chrono::microseconds spin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    cpuRelax();
  }
}

}  // namespace binder_host::transport
