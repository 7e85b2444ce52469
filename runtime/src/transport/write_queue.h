// The outgoing frames of a session's primary stream. Any thread queues a frame and returns at
// once: the first one in writes all that is queued, as far as the stream takes it without
// waiting, and leaves the rest to a writer thread of the queue's own. So no sender ever waits on
// a peer that reads slowly or not at all, and a thread that reads the session never writes with
// a wait (it cannot end up waiting on a peer that waits on it). Frames queued in quick
// succession (within kBurstGap of the previous direct write) go to the writer thread at once, so
// that a burst leaves in a few large writes rather than one per frame, each waking the peer.
// Frames leave in queue order; a queued descriptor goes with the first byte of the write that
// carries its frame or an earlier one.
#pragma once

#include <android/binder_status.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/frame.h"
#include "transport/stream.h"

namespace binder_host::transport {

class WriteQueue {
 public:
  // `onBroken` runs once, on the writing thread, when the stream fails.
  WriteQueue(Stream& stream, std::function<void()> onBroken);
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues one frame. STATUS_DEAD_OBJECT once closed or broken, STATUS_NO_MEMORY.
  [[nodiscard]] binder_status_t send(const FrameHeader& header, const void* data = nullptr,
                                     const WireObject* objects = nullptr, UniqueFd fd = UniqueFd());
  // Later sends fail; what is still queued is dropped, and the writer thread ends.
  void close();
  // Ends the writer thread (after close()); never from a thread of the queue.
  void join();

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kBurstGap{20};

  enum class Flush { kDone, kStalled, kBroken };
  // Writes what is queued, as the one writer, with the lock held (let go while writing). Without
  // `wait` it stops where the stream takes nothing more at once.
  Flush flush(std::unique_lock<std::mutex>& lock, bool wait);
  void writerLoop();
  // The writer thread runs (started now if need be): false when no thread can be started.
  bool startWriter();
  void fail(std::unique_lock<std::mutex>& lock);

  Stream& stream_;
  const std::function<void()> onBroken_;

  std::mutex mutex_;
  std::condition_variable work_;  // the writer thread waits here for bytes to write
  bool closed_ = false;
  bool writing_ = false;     // a thread is writing (it owns flushing_ and flushingFds_)
  bool handedOver_ = false;  // the stream was full: the writer thread carries on
  struct QueuedFd {
    UniqueFd fd;
    size_t frameStart;  // where the frame that announces it starts, in its buffer
  };
  std::vector<uint8_t> queue_;
  std::vector<QueuedFd> queueFds_;
  std::vector<uint8_t> flushing_;  // taken from queue_; flushed_ of it have been written
  size_t flushed_ = 0;
  std::vector<QueuedFd> flushingFds_;
  std::thread writer_;
  Clock::time_point lastDirectWrite_{};
};

}  // namespace binder_host::transport
