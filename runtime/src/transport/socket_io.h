// Socket plumbing of the host transport: descriptor ownership, whole-message sends with
// descriptors and credentials, and a buffered reader that yields one checked frame at a time.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "transport/frame.h"

namespace binder_host::transport {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool valid = false;
};

// Sends every byte of `iov` with MSG_NOSIGNAL, retrying on EINTR and short writes. `fds` (may be
// empty) go as SCM_RIGHTS with the first byte; `withCredentials` adds this process's
// SCM_CREDENTIALS, which the kernel checks. False when the socket is broken.
[[nodiscard]] bool sendAll(int fd, const iovec* iov, int iovCount, const int* fds, size_t fdCount,
                           bool withCredentials);

// Turns SO_PASSCRED on or off; credentials only arrive on a socket that has it.
bool setPassCredentials(int fd, bool on);
// The credentials the kernel recorded for the other end of a connected socket (SO_PEERCRED).
PeerCredentials socketPeerCredentials(int fd);

// Most descriptors a peer may have in flight to one reader; more closes the session.
constexpr size_t kMaxPendingFds = 64;

// Reads frames from one stream socket. Used by one thread at a time; a frame stays valid until
// the next call of next().
class FrameReader {
 public:
  enum class Result {
    kFrame,
    kEof,        // the peer closed (or the socket was shut down)
    kError,      // the socket failed
    kTimedOut,   // only with a deadline
    kMalformed,  // the bytes are not a valid frame; the stream cannot be trusted further
  };

  explicit FrameReader(size_t initialCapacity) : initialCapacity_(initialCapacity) {}

  // Blocks until one whole frame has arrived. `timeoutMs` < 0 waits without limit.
  Result next(int fd, Frame* frame, DecodeError* why = nullptr, int timeoutMs = -1);

  // Descriptors that arrived with the frames, in order. Invalid when none is waiting.
  UniqueFd takeFd();
  size_t pendingFds() const { return fds_.size(); }
  // The credentials that came with the most recent bytes, if any.
  const PeerCredentials& credentials() const { return credentials_; }

 private:
  Result fill(int fd, size_t need, int timeoutMs);

  const size_t initialCapacity_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;  // first unconsumed byte
  size_t end_ = 0;    // one past the last received byte
  size_t lastFrameSize_ = 0;
  std::deque<UniqueFd> fds_;
  PeerCredentials credentials_;
  bool broken_ = false;
};

}  // namespace binder_host::transport
