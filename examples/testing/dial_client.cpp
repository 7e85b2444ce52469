// DialClient: dials through the chip service and waits for the matching dialResponse.
#include "dial_client.h"

#include <algorithm>
#include <utility>

namespace dial_example {

ndk::ScopedAStatus DialResponses::dialResponse(const SatResponseInfo& info) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_.push_back(info);
  }
  // The mutex is already released here, so a woken take() can lock it without waiting for this
  // thread.
  arrived_.notify_all();
  return ndk::ScopedAStatus::ok();
}

bool DialResponses::take(int32_t request, std::chrono::milliseconds timeout, SatResponseInfo* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto mine = responses_.end();
  const bool found = arrived_.wait_for(lock, timeout, [&] {
    // This search runs before the first wait, so an answer that arrived while dial() was still
    // sending is found at once. It starts over on each wake-up because push_back can invalidate
    // the iterator.
    mine = std::find_if(responses_.begin(), responses_.end(),
                        [&](const SatResponseInfo& info) { return info.secondInt == request; });
    return mine != responses_.end();
  });
  if (!found) return false;
  *out = *mine;
  // The lock is held since the search, so the iterator is still valid. Other answers stay: with 99
  // and 7 stored, taking 7 leaves 99.
  responses_.erase(mine);
  return true;
}

DialClient::DialClient(std::shared_ptr<IZtChipSrvSat> chip)
    : chip_(std::move(chip)), responses_(ndk::SharedRefBase::make<DialResponses>()) {}

ndk::ScopedAStatus DialClient::start() {
  return chip_->setCallback(responses_);
}

ndk::ScopedAStatus DialClient::dial(int32_t serial, const std::string& number,
                                    std::chrono::milliseconds timeout, SatResponseInfo* answer) {
  if (ndk::ScopedAStatus sent = chip_->dial(serial, number); !sent.isOk()) return sent;
  if (!responses_->take(serial, timeout, answer)) {
    return ndk::ScopedAStatus::fromStatus(STATUS_TIMED_OUT);
  }
  return ndk::ScopedAStatus::ok();
}

}  // namespace dial_example
