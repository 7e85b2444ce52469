// A server's refusals: counted by reason, the latest kept, and each written as a notice line on
// stderr, at most ABINDER_HOST_REFUSAL_NOTICES_PER_WINDOW in ABINDER_HOST_REFUSAL_NOTICE_WINDOW_MS;
// the rest of a window's are summed up in one line when it is over, so that a flood of
// strangers costs the log a few lines, and an operator still sees what happened.
//
// Thread: any; record() and tick() take a lock of their own, count() none.
#pragma once

#include <binder_host/transport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace binder_host::transport {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  // `server` names the server in its lines ("tcp:127.0.0.1:7000", a socket path).
  explicit RefusalLog(std::string server) : server_(std::move(server)) {}

  // `peer` was refused for `refusal` ("127.0.0.1:40312", "uid 1000 pid 42"); `detail` (may be
  // null) adds what else is known (an alert's words).
  void record(ABinderHost_Refusal refusal, const std::string& peer, const char* detail = nullptr);
  // Writes the summary of a window that is over; the server calls it now and then.
  void tick();
  // Writes the summary of the window so far: the server stops.
  void flush();

  uint64_t count(ABinderHost_Refusal refusal) const;
  // The latest refusal and its peer; ABINDER_HOST_REFUSAL_NONE before the first.
  ABinderHost_Refusal last(std::string* peer) const;

 private:
  void summariseLocked(Clock::time_point now);

  const std::string server_;
  std::array<std::atomic<uint64_t>, ABINDER_HOST_REFUSAL_KINDS> counts_{};

  mutable std::mutex mutex_;
  Clock::time_point windowStart_{};
  size_t written_ = 0;                                       // lines of this window
  std::array<uint64_t, ABINDER_HOST_REFUSAL_KINDS> held_{};  // not written in this window
  ABinderHost_Refusal last_ = ABINDER_HOST_REFUSAL_NONE;
  std::string lastPeer_;
};

}  // namespace binder_host::transport
