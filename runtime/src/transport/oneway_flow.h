// Flow of one-way transactions between two sessions, bounded in both directions without waits
// that could close a cycle.
//
// The receiver queues the one-way frames it reads (its reader never runs them, so it goes on
// reading replies, releases and channel offers whatever the handlers do) and one thread of the
// session runs them in arrival order. What has arrived but not yet run is bounded by the window:
// the sender counts the bytes of its one-way frames in flight and the receiver reports in
// kOnewayDone frames what has run; a peer that sends past the window is broken.
// A sender whose window is full waits for room when it is an ordinary thread, and fails at once
// with STATUS_WOULD_BLOCK when it is serving a transaction (a handler's wait could be the one the
// peer's handler is waiting on), as a device's driver fails a one-way once its space is full.
#pragma once

#include <binder_host/transport.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "binder_internal.h"
#include "parcel_internal.h"
#include "transport/deadline.h"
#include "transport/frame.h"

namespace binder_host::transport {

constexpr size_t kOnewayWindow = ABINDER_HOST_MAX_PENDING_ONEWAY_BYTES;
// The receiver reports progress each time this much has run, so the sender sees at most this
// much less room than there is.
constexpr size_t kOnewayReportBytes = kOnewayWindow / 4;
static_assert(kOnewayReportBytes + kMaxFrameSize <= kOnewayWindow, "a drained receiver unblocks");

// The sender's side: room for its one-way frames in the peer's queue.
class OnewayWindow {
 public:
  // Takes room for a frame of `bytes`: STATUS_OK, STATUS_WOULD_BLOCK (full and !mayWait),
  // STATUS_TIMED_OUT, or STATUS_DEAD_OBJECT once closed.
  [[nodiscard]] binder_status_t reserve(size_t bytes, bool mayWait, Deadline deadline);
  // Gives back room that was taken but not used (the frame was not sent).
  void unreserve(size_t bytes) { (void)credit(bytes); }
  // The peer reports `bytes` have run. False when that is more than was in flight.
  [[nodiscard]] bool credit(size_t bytes);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  size_t inFlight_ = 0;
  bool closed_ = false;
};

// The receiver's side: frames read and not yet run, in arrival order. Each frame's target and
// binders were resolved when it was read, in stream order, so that a release read after it
// cannot take them away before it runs.
class OnewayBacklog {
 public:
  struct Batch {
    std::vector<uint8_t> bytes;            // whole frames
    std::vector<StrongBinder> targets;     // one a frame
    std::vector<AParcel::Object> objects;  // each frame's objectCount of them, in order
    void clear() {
      bytes.clear();
      targets.clear();
      objects.clear();
    }
  };

  // Queues a copy of a one-way frame with its target and its objects (taken from `objects`).
  // False when the peer has sent past the window.
  [[nodiscard]] bool push(const Frame& frame, StrongBinder target,
                          std::vector<AParcel::Object>* objects);
  // Waits for frames; swaps them all into `batch`, which must be empty. False once closed (with
  // `drain`, only once what was queued before has been taken).
  bool take(Batch* batch);
  // A frame of `bytes` taken with take() has run. Gives the bytes to report to the sender, or 0
  // while less than kOnewayReportBytes have run since the last report.
  size_t ran(size_t bytes);
  // No more frames: with `drain` the ones queued still run, else they are dropped.
  void close(bool drain);

 private:
  std::mutex mutex_;
  std::condition_variable work_;
  Batch queue_;
  size_t pending_ = 0;     // bytes pushed and not yet run
  size_t unreported_ = 0;  // bytes run since the last report
  bool closed_ = false;
  bool waiting_ = false;  // the runner sleeps in take(): only then is a wake-up needed
};

}  // namespace binder_host::transport
