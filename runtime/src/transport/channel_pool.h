// The channels of this side's two-way calls: a pool that each call takes a channel from and
// gives it back to, at most ABINDER_HOST_MAX_THREADS_PER_SESSION of them. A call finds an idle
// channel, or makes the pool grow, or waits for one to come back.
//
// How the pool grows is the link's: a channel is either opened here (a socket pair whose far end
// is offered to the peer over the primary, on Unix; a connection that joins the session, on a TCP
// client), or asked of the peer, which opens it as a connection of its own (a TCP server) that
// arrives through adopt(). Either way the pool calls its source once per new channel, without
// its lock; nothing else it does waits on the peer.
//
// Thread: every member may be called from any thread. The path of a call that finds an idle
// channel takes the lock twice (take and give back), briefly, and allocates nothing.
#pragma once

#include <binder_host/transport.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "transport/channel.h"
#include "transport/deadline.h"

namespace binder_host::transport {

class ChannelPool {
 public:
  // How this side's channels come (see Link::peerOpensChannels).
  enum class Origin {
    kOpenedHere,   // the source opens one and gives its stream at once
    kAskedOfPeer,  // the source asks the peer, whose connection comes through adopt()
  };
  // Makes a new channel: sets `*stream` (kOpenedHere), or asks the peer for one and leaves it
  // null (kAskedOfPeer). Runs on the calling thread, without the pool's lock.
  using Source = std::function<binder_status_t(std::unique_ptr<Stream>* stream)>;

  // A channel taken by one call. Gives it back when it goes, or, once marked broken, drops it
  // and frees its place.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), channel_(std::move(other.channel_)) {}
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { giveBack(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Channel* get() const { return channel_.get(); }
    Channel* operator->() const { return channel_.get(); }
    explicit operator bool() const { return channel_ != nullptr; }

   private:
    friend class ChannelPool;
    Lease(ChannelPool* pool, std::shared_ptr<Channel> channel)
        : pool_(pool), channel_(std::move(channel)) {}
    void giveBack();

    ChannelPool* pool_ = nullptr;
    std::shared_ptr<Channel> channel_;
  };

  static constexpr size_t kMaxChannels = ABINDER_HOST_MAX_THREADS_PER_SESSION;

  // `askTimeout` bounds the wait for a channel asked of the peer, whatever the caller's deadline.
  ChannelPool(Origin origin, Source source, std::chrono::milliseconds askTimeout);
  ChannelPool(const ChannelPool&) = delete;
  ChannelPool& operator=(const ChannelPool&) = delete;

  // A channel for one call: an idle one, else a new one while the pool is below its limit, else
  // the first one given back. STATUS_TIMED_OUT once `deadline` has passed; STATUS_DEAD_OBJECT
  // once closed, once the peer hung up on a pool that asks it, or when an asked-for channel did
  // not come within the ask timeout; else the source's failure.
  [[nodiscard]] binder_status_t acquire(Lease* out, Deadline deadline);

  // kAskedOfPeer: the peer's connection for one of the pool's requests. False (and the stream
  // goes) when no request is open, or the pool is closed or its peer hung up.
  [[nodiscard]] bool adopt(std::unique_ptr<Stream> stream);

  // The peer closed the primary. On a pool that asks the peer, nobody is left to open a
  // channel: no call waits for one any more, and none is adopted.
  void peerHungUp();
  bool hasPeerHungUp() const;

  // Fails every waiting call and every later one with STATUS_DEAD_OBJECT, and shuts down every
  // channel of the pool, idle or in use, so that calls reading on them return.
  void close();
  // Lets go of the idle channels (once closed; leased ones go with their leases).
  void clearIdle();

  // For tests: channels the pool counts (idle, leased or on their way), and requests to the
  // peer still open.
  size_t size() const;
  size_t openRequests() const;

 private:
  void giveBack(std::shared_ptr<Channel> channel);
  // A new channel for `stream` in the pool's books: STATUS_DEAD_OBJECT once closed,
  // STATUS_NO_MEMORY.
  binder_status_t enlist(std::unique_ptr<Stream> stream, std::shared_ptr<Channel>* out);
  // Under the lock, once the source has asked the peer (`asked` is how that went): an idle
  // channel, or why none came (the request then withdrawn).
  binder_status_t awaitAsked(std::unique_lock<std::mutex>& lock, binder_status_t asked,
                             Deadline deadline, std::shared_ptr<Channel>* out);

  const Origin origin_;
  const Source source_;
  const std::chrono::milliseconds askTimeout_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a channel came back or arrived, a place freed, or closed
  std::vector<std::shared_ptr<Channel>> idle_;
  std::vector<std::weak_ptr<Channel>> all_;  // to shut down at close
  size_t count_ = 0;                         // idle, leased, or on their way (asked or opening)
  size_t requested_ = 0;                     // asked of the peer and not yet adopted
  bool peerHungUp_ = false;
  bool closed_ = false;
};

}  // namespace binder_host::transport
