// A caller's short busy wait for a reply before it sleeps.
//
// Waking a sleeping thread costs both sides several microseconds (more in a virtual machine),
// often more than a quick handler takes. A caller that watches its channel for a little while
// instead finds such a reply as it lands, and the peer's write wakes nobody. The wait is bounded
// and adaptive: a channel whose replies keep coming later than the bound stops spinning, and
// tries again after exponentially more calls, so that slow handlers cost almost no extra CPU;
// and nobody spins while many calls of the process wait at once, as spinners would then take
// the CPUs that the other callers need.
#pragma once

#include <chrono>
#include <cstdint>

#include "transport/deadline.h"
#include "transport/stream.h"

namespace binder_host::transport {

class ReplySpin {
 public:
  // The longest spin: BINDER_HOST_REPLY_SPIN_US if set (0 turns spinning off), else a default;
  // zero on a machine with one CPU, where the spinner would only delay the peer.
  static std::chrono::microseconds defaultBudget();

  // Most calls of the process waiting for replies at once for a spin to start.
  static uint32_t maxWaitingToSpin();

  // Counts a call of this process as waiting for its reply, while it lives.
  class Waiting {
   public:
    Waiting();
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
  };

  explicit ReplySpin(std::chrono::microseconds budget = defaultBudget()) : budget_(budget) {}

  // Before the caller blocks for a reply on `stream`: spins while that is likely to pay.
  // Returns whether the reply's first bytes are there.
  bool beforeWait(Stream& stream, Deadline deadline);

  // Calls to let pass without spinning after the latest miss (for tests).
  uint32_t skipping() const { return skip_; }

 private:
  static constexpr uint32_t kMaxSkip = 256;

  const std::chrono::microseconds budget_;
  uint32_t skip_ = 0;     // calls left that do not spin
  uint32_t backoff_ = 0;  // calls to skip after the next miss, doubling up to kMaxSkip
};

// A socket stream's watch (Stream::readableWithin): spins for up to `spin` until `fd` is
// readable (or shut down, or failed: a read would not block either).
bool spinUntilReadable(int fd, std::chrono::microseconds spin);

}  // namespace binder_host::transport
