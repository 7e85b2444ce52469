// Counting and logging a server's refusals.
#include "transport/refusal_log.h"

#include <new>

#include "transport/debug_log.h"
#include "transport/refusal.h"

namespace binder_host::transport {

namespace {

constexpr auto kWindow = std::chrono::milliseconds(ABINDER_HOST_REFUSAL_NOTICE_WINDOW_MS);

}  // namespace

// Counts every valid refusal, even one whose notice is held back. The range check comes first
// because `refusal` indexes both `counts_` and `held_`.
void RefusalLog::record(ABinderHost_Refusal refusal, const std::string& peer, const char* detail) {
  if (refusal <= ABINDER_HOST_REFUSAL_NONE || refusal >= ABINDER_HOST_REFUSAL_KINDS) return;
  counts_[refusal].fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed copy leaves the peer empty, so that `last_` is never paired with the peer of an
  // earlier refusal.
  try {
    lastPeer_ = peer;
  } catch (const std::bad_alloc&) {
    lastPeer_.clear();
  }
  last_ = refusal;
  const Clock::time_point now = Clock::now();
  // Must come before the limit is checked: it resets `written_`, so the first refusal after a
  // window is over gets its own line again.
  if (now - windowStart_ >= kWindow) summariseLocked(now);
  if (written_ >= ABINDER_HOST_REFUSAL_NOTICES_PER_WINDOW) {
    ++held_[refusal];
    return;
  }
  ++written_;
  if (refusal == ABINDER_HOST_REFUSAL_BY_PEER) {
    noticeLine("%s: %s refused this server's certificate%s%s%s", server_.c_str(), peer.c_str(),
               detail != nullptr ? " (TLS alert: " : "", detail != nullptr ? detail : "",
               detail != nullptr ? ")" : "");
    return;
  }
  // Building the words may run out of memory: the line is then lost, but the refusal stays counted
  // and has used up one of the window's lines.
  try {
    const std::string words = refusalWords(refusal, "client");
    noticeLine("%s refused %s: %s%s%s", server_.c_str(), peer.c_str(), words.c_str(),
               detail != nullptr ? ": " : "", detail != nullptr ? detail : "");
  } catch (const std::bad_alloc&) {
  }
}

void RefusalLog::tick() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (now - windowStart_ >= kWindow) summariseLocked(now);
}

void RefusalLog::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  summariseLocked(Clock::now());
}

// The caller holds `mutex_`. Starts a new window at `now` even when nothing was held.
void RefusalLog::summariseLocked(Clock::time_point now) {
  uint64_t total = 0;
  std::string counts;
  for (int r = ABINDER_HOST_REFUSAL_NONE + 1; r < ABINDER_HOST_REFUSAL_KINDS; ++r) {
    if (held_[r] == 0) continue;
    // Added before the text is built, so the total stays right if memory runs out and a reason is
    // missing from the list: 3 and 2 held make 5 either way.
    total += held_[r];
    try {
      counts += (counts.empty() ? "" : ", ") +
                std::string(refusalName(static_cast<ABinderHost_Refusal>(r))) + " " +
                std::to_string(held_[r]);
    } catch (const std::bad_alloc&) {
    }
    held_[r] = 0;
  }
  if (total != 0) {
    // The seconds are the time really passed, rounded down; they exceed the window's length when
    // no call came as it ended.
    noticeLine("%s refused %llu more connections in the last %lld s (%s); the latest from %s",
               server_.c_str(), static_cast<unsigned long long>(total),
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::seconds>(now - windowStart_).count()),
               counts.c_str(), lastPeer_.c_str());
  }
  windowStart_ = now;
  written_ = 0;
}

uint64_t RefusalLog::count(ABinderHost_Refusal refusal) const {
  if (refusal <= ABINDER_HOST_REFUSAL_NONE || refusal >= ABINDER_HOST_REFUSAL_KINDS) return 0;
  return counts_[refusal].load(std::memory_order_relaxed);
}

// The lock makes the reason and the peer come from the same refusal.
ABinderHost_Refusal RefusalLog::last(std::string* peer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (peer != nullptr) *peer = lastPeer_;
  return last_;
}

}  // namespace binder_host::transport
