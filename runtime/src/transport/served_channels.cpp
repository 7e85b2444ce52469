// Threads that serve the peer's channels.
#include "transport/served_channels.h"

#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace binder_host::transport {

ServedChannels::ServedChannels(Open open, Serve serve)
    : open_(std::move(open)), serve_(std::move(serve)) {}

ServedChannels::~ServedChannels() {
  join();
}

const char* ServedChannels::start(std::unique_ptr<Stream> stream) {
  const char* refusal = nullptr;
  std::list<Thread> finished;  // joined after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return nullptr;
    // Threads of channels the peer has closed go first.
    for (auto it = threads_.begin(); it != threads_.end();) {
      auto next = std::next(it);
      if (it->finished.load(std::memory_order_acquire))
        finished.splice(finished.end(), threads_, it);
      it = next;
    }
    if (serving_ >= kMaxThreads) {
      refusal = "the peer asked for more serving threads than the limit";
    } else {
      try {
        std::unique_ptr<Channel> channel;
        if (stream) channel = std::make_unique<Channel>(std::move(stream));
        threads_.emplace_back();
        Thread& thread = threads_.back();
        thread.channel = std::move(channel);
        try {
          // It waits for this lock before it counts itself out.
          thread.thread = std::thread(&ServedChannels::run, this, &thread);
          ++serving_;
        } catch (const std::system_error&) {
          threads_.pop_back();
          refusal = "no thread to serve the peer's channel";
        }
      } catch (const std::bad_alloc&) {
        refusal = "no memory to serve the peer's channel";
      }
    }
  }
  for (Thread& thread : finished) thread.thread.join();
  return refusal;
}

void ServedChannels::run(Thread* self) {
  if (!self->channel) {
    std::unique_ptr<Stream> stream;  // destroyed after the lock when it is not taken
    const bool opened = open_(&stream) == STATUS_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    if (opened && !closed_) {
      try {
        self->channel = std::make_unique<Channel>(std::move(stream));
      } catch (const std::bad_alloc&) {
      }
    }
    if (!self->channel) {
      // The peer's call that asked for it gives up in time; the session goes on.
      --serving_;
      self->finished.store(true, std::memory_order_release);
      return;
    }
  }
  serve_(*self->channel);
  self->channel->stream->shutdown();
  std::unique_ptr<Channel> done;  // destroyed after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --serving_;
    done = std::move(self->channel);
  }
  done.reset();
  self->finished.store(true, std::memory_order_release);
}

void ServedChannels::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (Thread& thread : threads_) {
    if (thread.channel) thread.channel->stream->shutdown();
  }
}

void ServedChannels::join() {
  // Closed here too: a close() that comes later (from a thread still on its way through the
  // session's close) would find the threads gone from the list, their channels still open.
  close();
  std::list<Thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (Thread& thread : threads) thread.thread.join();
}

size_t ServedChannels::serving() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serving_;
}

}  // namespace binder_host::transport
