// The peer's channels: each served by a thread of this side that blocks in read on it, at most
// ABINDER_HOST_MAX_THREADS_PER_SESSION at once. A channel comes as the peer's stream (offered
// over the primary, or joined as a connection of its own), or is opened by its new thread when
// the peer asks for one (a TCP client opens the server's channels), so that the thread reading
// the primary never waits on a connection.
//
// Thread: start() and close() from any thread; join() from the thread that owns the session. A
// thread whose channel the peer closed ends by itself and is joined at the next start().
#pragma once

#include <binder_host/transport.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "transport/channel.h"

namespace binder_host::transport {

class ServedChannels {
 public:
  // Opens a channel the peer asked for; runs on the channel's own thread.
  using Open = std::function<binder_status_t(std::unique_ptr<Stream>* stream)>;
  // Serves one channel until it ends or breaks; runs on the channel's own thread.
  using Serve = std::function<void(Channel& channel)>;

  static constexpr size_t kMaxThreads = ABINDER_HOST_MAX_THREADS_PER_SESSION;

  ServedChannels(Open open, Serve serve);
  ~ServedChannels();  // joins
  ServedChannels(const ServedChannels&) = delete;
  ServedChannels& operator=(const ServedChannels&) = delete;

  // Starts a thread serving `stream`, or, without one, a channel the thread opens first. Null
  // when it started (or the channels are closed: nothing more is served), else why the peer is
  // refused (a static string): past the limit, no thread or no memory.
  [[nodiscard]] const char* start(std::unique_ptr<Stream> stream);
  // Shuts down every served channel, so that their threads return; later starts serve nothing.
  void close();
  // Closes, and waits for every thread to end.
  void join();

  // For tests: the threads serving (or opening) a channel now.
  size_t serving() const;

 private:
  struct Thread {
    std::unique_ptr<Channel> channel;  // set and cleared under the lock
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void run(Thread* self);

  const Open open_;
  const Serve serve_;
  mutable std::mutex mutex_;
  std::list<Thread> threads_;
  size_t serving_ = 0;
  bool closed_ = false;
};

}  // namespace binder_host::transport
