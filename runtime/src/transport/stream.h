// One connection under a session: a byte stream in both directions, as a link provides it.
// The session and the frame reader see only this; what the bytes travel over (a Unix socket, a
// TCP connection, TLS) is the link's business.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <deque>

#include "transport/deadline.h"
#include "transport/unique_fd.h"

namespace binder_host::transport {

enum class IoResult {
  kOk,
  kClosed,        // the peer closed, or the stream was shut down
  kError,         // the stream failed
  kTimedOut,      // the deadline passed first; the stream may be mid-frame and must be dropped
  kBadAncillary,  // the peer passed descriptors or control data it must not
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool valid = false;
};

// Most descriptors a peer may have in flight to one reader; more closes the session.
constexpr size_t kMaxPendingFds = 64;
// Most descriptors one write carries.
constexpr size_t kMaxFdsPerWrite = 16;

// What arrived beside the bytes: descriptors (in order) and the sender's credentials.
struct Ancillary {
  std::deque<UniqueFd> fds;
  PeerCredentials credentials;
};

// Thread: one reader and one writer at a time, and shutdown() from any thread.
class Stream {
 public:
  virtual ~Stream() = default;

  // Writes every byte of `iov`. `fds` travel with the first byte; only links whose
  // passesDescriptors() is true are given any, at most kMaxFdsPerWrite.
  [[nodiscard]] virtual IoResult write(const iovec* iov, int count, const int* fds, size_t fdCount,
                                       Deadline deadline) = 0;
  // As write(), but only what the stream takes at once: `*written` bytes (the descriptors went
  // with the first of them). kOk even when that is fewer than asked, or none.
  [[nodiscard]] virtual IoResult writeNow(const iovec* iov, int count, const int* fds,
                                          size_t fdCount, size_t* written) = 0;
  // Reads between 1 and `size` bytes; whatever arrives beside them is added to `ancillary`.
  [[nodiscard]] virtual IoResult read(void* buffer, size_t size, size_t* got, Ancillary* ancillary,
                                      Deadline deadline) = 0;
  // Watches the stream without sleeping for up to `spin`: true once a read would not block.
  // For a caller that expects an answer very soon (see reply_spin.h); a stream that cannot
  // watch cheaply returns false at once.
  virtual bool readableWithin(std::chrono::microseconds spin) {
    (void)spin;
    return false;
  }
  // Wakes every thread blocked on the stream; later reads and writes fail.
  virtual void shutdown() = 0;
};

}  // namespace binder_host::transport
