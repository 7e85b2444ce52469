// Deadlines of the transport's waits, and the per-thread call timeout that sets them.
#pragma once

#include <chrono>
#include <cstdint>

namespace binder_host::transport {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  static Deadline never() { return Deadline(Clock::time_point::max()); }
  static Deadline after(std::chrono::milliseconds delay) { return Deadline(Clock::now() + delay); }
  // The deadline of a call that starts now on this thread (never, unless the thread set a timeout).
  static Deadline forCall();

  bool isNever() const { return when_ == Clock::time_point::max(); }
  bool passed() const { return !isNever() && Clock::now() >= when_; }
  Clock::time_point when() const { return when_; }
  Deadline earlier(Deadline other) const { return when_ <= other.when_ ? *this : other; }
  // What is left, for poll(2) and friends: -1 without a deadline, 0 once it has passed.
  int remainingMs() const;
  std::chrono::microseconds remaining() const;

 private:
  explicit Deadline(Clock::time_point when) : when_(when) {}
  Clock::time_point when_;
};

// The calling thread's timeout for two-way calls, connects and waits for one-way room; 0 is none.
uint32_t threadCallTimeoutMs();
uint32_t setThreadCallTimeoutMs(uint32_t timeoutMs);

}  // namespace binder_host::transport
