// The one-way window and backlog.
#include "transport/oneway_flow.h"

#include <new>

namespace binder_host::transport {

// Limits one-way bytes from both ends: the sender reserves room before a frame goes out, and the
// receiver's push, take and ran queue it, hand it over and count it as run. What ran() returns is
// what the sender's credit() expects back. Closing either side wakes its waiters. A reservation
// that times out looks at the room once more, so space freed at the deadline is still taken.
binder_status_t OnewayWindow::reserve(size_t bytes, bool mayWait, Deadline deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (closed_) return STATUS_DEAD_OBJECT;
    if (inFlight_ + bytes <= kOnewayWindow) break;
    if (!mayWait) return STATUS_WOULD_BLOCK;
    if (deadline.isNever()) {
      room_.wait(lock);
    } else if (room_.wait_until(lock, deadline.when()) == std::cv_status::timeout &&
               inFlight_ + bytes > kOnewayWindow && !closed_) {
      return STATUS_TIMED_OUT;
    }
  }
  inFlight_ += bytes;
  return STATUS_OK;
}

bool OnewayWindow::credit(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > inFlight_) return false;
  inFlight_ -= bytes;
  // Wakes every waiter, since they may need different sizes and the first one woken might not fit.
  room_.notify_all();
  return true;
}

void OnewayWindow::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  room_.notify_all();
}

bool OnewayBacklog::push(const Frame& frame, StrongBinder target,
                         std::vector<AParcel::Object>* objects) {
  const size_t bytes = frameSize(frame.header);
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return true;  // ending anyway: nothing more runs
  if (pending_ + bytes > kOnewayWindow) return false;
  try {
    appendFrame(&queue_.bytes, frame.header, frame.data, frame.objects.data());
    queue_.targets.push_back(std::move(target));
    for (AParcel::Object& o : *objects) queue_.objects.push_back(std::move(o));
  } catch (const std::bad_alloc&) {
    return false;
  }
  pending_ += bytes;
  if (waiting_) work_.notify_one();
  return true;
}

bool OnewayBacklog::take(Batch* batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (queue_.targets.empty()) {
    if (closed_) return false;
    waiting_ = true;
    work_.wait(lock);
    waiting_ = false;
  }
  // Frames taken still count in `pending_` until ran(), so taking a batch gives the peer no new
  // room.
  std::swap(*batch, queue_);
  return true;
}

// With frames of an eighth of the window, the first gives 0 and the second reports both, a
// quarter.
size_t OnewayBacklog::ran(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ -= bytes;
  unreported_ += bytes;
  if (unreported_ < kOnewayReportBytes) return 0;
  const size_t report = unreported_;
  unreported_ = 0;
  return report;
}

void OnewayBacklog::close(bool drain) {
  Batch dropped;  // released after the lock: a binder's last reference may run user code
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  if (!drain) std::swap(dropped, queue_);
  work_.notify_all();
}

}  // namespace binder_host::transport
