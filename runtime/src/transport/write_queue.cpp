// The primary stream's write queue.
#include "transport/write_queue.h"

#include <cassert>
#include <new>
#include <system_error>

namespace binder_host::transport {

WriteQueue::WriteQueue(Stream& stream, std::function<void()> onBroken)
    : stream_(stream), onBroken_(std::move(onBroken)) {}

WriteQueue::~WriteQueue() {
  close();
  join();
}

binder_status_t WriteQueue::send(const FrameHeader& header, const void* data,
                                 const WireObject* objects, UniqueFd fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return STATUS_DEAD_OBJECT;
  try {
    const size_t frameStart = queue_.size();
    appendFrame(&queue_, header, data, objects);
    if (fd.valid()) queueFds_.push_back({std::move(fd), frameStart});
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  if (writing_ || handedOver_) return STATUS_OK;  // the writing thread takes ours along
  // A sender that keeps queueing frames faster than the peer could be woken for each gets them
  // gathered: the writer thread takes this one along with those that follow.
  const Clock::time_point now = Clock::now();
  const bool burst = now - lastDirectWrite_ < kBurstGap;
  lastDirectWrite_ = now;
  if (burst && startWriter()) {
    handedOver_ = true;
    work_.notify_one();
    return STATUS_OK;
  }
  switch (flush(lock, /*wait=*/false)) {
    case Flush::kDone:
      return STATUS_OK;
    case Flush::kBroken:
      return STATUS_DEAD_OBJECT;
    case Flush::kStalled:
      break;
  }
  if (!startWriter()) {
    // No thread to hand over to: this sender finishes the write itself.
    return flush(lock, /*wait=*/true) == Flush::kDone ? STATUS_OK : STATUS_DEAD_OBJECT;
  }
  handedOver_ = true;
  work_.notify_one();
  return STATUS_OK;
}

bool WriteQueue::startWriter() {
  if (writer_.joinable()) return true;
  try {
    writer_ = std::thread(&WriteQueue::writerLoop, this);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

WriteQueue::Flush WriteQueue::flush(std::unique_lock<std::mutex>& lock, bool wait) {
  writing_ = true;
  while (!closed_) {
    if (flushed_ == flushing_.size()) {
      assert(flushingFds_.empty());  // each went no later than its frame
      flushing_.clear();
      flushed_ = 0;
      if (queue_.empty()) break;
      flushing_.swap(queue_);
      flushingFds_.swap(queueFds_);
    }
    // This thread owns flushing_ while writing_ is set: others only append to queue_.
    // A write carries at most kMaxFdsPerWrite descriptors, so it must stop before the frame
    // of the first descriptor it does not carry.
    int fds[kMaxFdsPerWrite];
    const size_t fdCount = std::min(flushingFds_.size(), kMaxFdsPerWrite);
    for (size_t i = 0; i < fdCount; ++i) fds[i] = flushingFds_[i].fd.get();
    const size_t end =
        fdCount < flushingFds_.size() ? flushingFds_[fdCount].frameStart : flushing_.size();
    assert(end > flushed_);
    lock.unlock();
    const iovec iov{flushing_.data() + flushed_, end - flushed_};
    size_t written = iov.iov_len;
    const IoResult result = wait ? stream_.write(&iov, 1, fds, fdCount, Deadline::never())
                                 : stream_.writeNow(&iov, 1, fds, fdCount, &written);
    lock.lock();
    if (result != IoResult::kOk) {
      writing_ = false;
      fail(lock);
      return Flush::kBroken;
    }
    if (written == 0) {
      writing_ = false;
      return Flush::kStalled;
    }
    // The descriptors went with the first byte, which comes before the frames announcing them.
    flushingFds_.erase(flushingFds_.begin(), flushingFds_.begin() + static_cast<long>(fdCount));
    flushed_ += written;
  }
  writing_ = false;
  return closed_ ? Flush::kBroken : Flush::kDone;
}

void WriteQueue::writerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return closed_ || handedOver_; });
    if (closed_) return;
    // Waits for the peer to read, for as long as it lives: only this thread waits.
    if (flush(lock, /*wait=*/true) == Flush::kBroken) return;
    handedOver_ = false;
  }
}

void WriteQueue::fail(std::unique_lock<std::mutex>& lock) {
  const bool first = !closed_;
  closed_ = true;
  queue_.clear();
  queueFds_.clear();
  work_.notify_all();
  if (first && onBroken_) {
    lock.unlock();
    onBroken_();
    lock.lock();
  }
}

void WriteQueue::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  queue_.clear();
  queueFds_.clear();
  work_.notify_all();
}

void WriteQueue::join() {
  if (writer_.joinable()) writer_.join();
}

}  // namespace binder_host::transport
