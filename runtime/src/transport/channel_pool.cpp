// The pool of this side's channels for two-way calls.
#include "transport/channel_pool.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "transport/brief_lock.h"

namespace binder_host::transport {

namespace {

void pruneExpired(std::vector<std::weak_ptr<Channel>>* channels) {
  channels->erase(std::remove_if(channels->begin(), channels->end(),
                                 [](const std::weak_ptr<Channel>& w) { return w.expired(); }),
                  channels->end());
}

}  // namespace

ChannelPool::Lease& ChannelPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    giveBack();
    pool_ = std::exchange(other.pool_, nullptr);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void ChannelPool::Lease::giveBack() {
  // The channel itself goes (when it does) after the pool's lock: see ChannelPool::giveBack.
  if (pool_ != nullptr && channel_) pool_->giveBack(std::move(channel_));
  pool_ = nullptr;
}

ChannelPool::ChannelPool(Origin origin, Source source, std::chrono::milliseconds askTimeout)
    : origin_(origin), source_(std::move(source)), askTimeout_(askTimeout) {}

binder_status_t ChannelPool::acquire(Lease* out, Deadline deadline) {
  {
    // Many callers take and give back channels at once, each holding the lock for a moment.
    std::unique_lock<std::mutex> lock = lockBriefly(mutex_);
    while (true) {
      if (closed_) return STATUS_DEAD_OBJECT;
      if (!idle_.empty()) {
        *out = Lease(this, std::move(idle_.back()));
        idle_.pop_back();
        return STATUS_OK;
      }
      if (count_ < kMaxChannels) break;
      if (deadline.isNever()) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, deadline.when()) == std::cv_status::timeout) {
        return STATUS_TIMED_OUT;
      }
    }
    // A call back from a handler that still runs after the peer hung up: nobody would open the
    // channel it asks for.
    if (origin_ == Origin::kAskedOfPeer && peerHungUp_) return STATUS_DEAD_OBJECT;
    ++count_;
    if (origin_ == Origin::kAskedOfPeer) ++requested_;
  }

  std::unique_ptr<Stream> stream;
  binder_status_t status = source_(&stream);
  std::shared_ptr<Channel> channel;
  if (origin_ == Origin::kAskedOfPeer) {
    assert(!stream && "a channel asked of the peer arrives through adopt()");
    std::unique_lock<std::mutex> lock(mutex_);
    // On failure the place is freed there.
    status = awaitAsked(lock, status, deadline, &channel);
  } else {
    assert((status != STATUS_OK || stream) && "an opened channel comes with its stream");
    if (status == STATUS_OK) status = enlist(std::move(stream), &channel);
    if (status != STATUS_OK) {
      std::lock_guard<std::mutex> lock(mutex_);
      --count_;
      changed_.notify_one();
    }
  }
  if (status != STATUS_OK) return status;
  *out = Lease(this, std::move(channel));
  return STATUS_OK;
}

binder_status_t ChannelPool::enlist(std::unique_ptr<Stream> stream, std::shared_ptr<Channel>* out) {
  std::shared_ptr<Channel> channel;
  try {
    channel = std::make_shared<Channel>(std::move(stream));
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return STATUS_DEAD_OBJECT;
    pruneExpired(&all_);
    all_.push_back(channel);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  *out = std::move(channel);
  return STATUS_OK;
}

binder_status_t ChannelPool::awaitAsked(std::unique_lock<std::mutex>& lock, binder_status_t asked,
                                        Deadline deadline, std::shared_ptr<Channel>* out) {
  binder_status_t status = asked;
  // The peer's answer is bounded like a handshake, and by the caller's own deadline; any
  // channel that becomes idle meanwhile serves as well.
  const Deadline bound = deadline.earlier(Deadline::after(askTimeout_));
  const auto ready = [this] { return closed_ || peerHungUp_ || !idle_.empty(); };
  if (status == STATUS_OK && !changed_.wait_until(lock, bound.when(), ready)) {
    status = deadline.passed() ? STATUS_TIMED_OUT : STATUS_DEAD_OBJECT;
  }
  if (status == STATUS_OK && (closed_ || idle_.empty())) status = STATUS_DEAD_OBJECT;
  if (status != STATUS_OK) {
    // A request still open is withdrawn: a late answer finds nobody asking.
    if (requested_ > 0) {
      --requested_;
      --count_;
    }
    changed_.notify_one();
    return status;
  }
  *out = std::move(idle_.back());
  idle_.pop_back();
  return STATUS_OK;
}

bool ChannelPool::adopt(std::unique_ptr<Stream> stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || peerHungUp_ || requested_ == 0) return false;
  try {
    auto channel = std::make_shared<Channel>(std::move(stream));
    pruneExpired(&all_);
    all_.push_back(channel);
    idle_.push_back(std::move(channel));
  } catch (const std::bad_alloc&) {
    return false;
  }
  --requested_;
  changed_.notify_one();
  return true;
}

// `channel` is a parameter, so that a channel that goes is destroyed after the lock.
void ChannelPool::giveBack(std::shared_ptr<Channel> channel) {
  const std::unique_lock<std::mutex> lock = lockBriefly(mutex_);
  if (channel->broken) {
    --count_;
  } else if (closed_) {
    return;
  } else {
    try {
      idle_.push_back(std::move(channel));
    } catch (const std::bad_alloc&) {
      --count_;  // the channel goes; its place is free again
    }
  }
  changed_.notify_one();
}

void ChannelPool::peerHungUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  peerHungUp_ = true;
  changed_.notify_all();
}

bool ChannelPool::hasPeerHungUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peerHungUp_;
}

void ChannelPool::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const std::weak_ptr<Channel>& weak : all_) {
    if (std::shared_ptr<Channel> channel = weak.lock()) channel->stream->shutdown();
  }
  changed_.notify_all();
}

void ChannelPool::clearIdle() {
  std::vector<std::shared_ptr<Channel>> idle;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  idle.swap(idle_);
}

size_t ChannelPool::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t ChannelPool::openRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

}  // namespace binder_host::transport
