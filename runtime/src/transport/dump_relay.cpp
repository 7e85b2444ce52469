// The relay behind relayDump: one short-lived thread per dump between a pipe of ours and the
// descriptor a peer passed.
#include "transport/dump_relay.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace binder_host::transport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBufferSize = 64 << 10;
// How often the relay asks whether the session has ended.
constexpr int kSessionCheckMs = 20;
// How long past the relay's deadline the serving side waits for it. Only a write that could not
// be made non-blocking (a descriptor without RWF_NOWAIT that a third party fills) outlasts it; that
// relay is left to finish on its own, holding nothing of the session.
constexpr int kAbandonGraceMs = 1000;

// Writes to the peer's descriptor without blocking and without a signal. The descriptor's open
// file description is shared with the peer (a tty, a pipe it also writes), so its flags are never
// changed: sockets take MSG_DONTWAIT, pipes and devices RWF_NOWAIT, regular files never block for
// long, and a descriptor that takes neither gets writes no larger than PIPE_BUF once writable.
class PeerWriter {
 public:
  explicit PeerWriter(UniqueFd fd) : fd_(std::move(fd)) {
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0) {
      if (S_ISSOCK(st.st_mode)) how_ = How::kSocket;
      if (S_ISREG(st.st_mode)) how_ = How::kPlain;
    }
  }

  int fd() const { return fd_.get(); }
  bool open() const { return fd_.valid(); }
  void close() { fd_.reset(); }

  // Bytes written; 0 when the descriptor has no room now; -1 when it is no use any more.
  ssize_t write(const uint8_t* data, size_t size) {
    while (true) {
      ssize_t n = -1;
      switch (how_) {
        case How::kSocket:
          n = ::send(fd_.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
          break;
        case How::kNoWait: {
          iovec iov{const_cast<uint8_t*>(data), size};
          n = ::pwritev2(fd_.get(), &iov, 1, -1, RWF_NOWAIT);
          break;
        }
        case How::kPlain:
          n = ::write(fd_.get(), data, size);
          break;
        case How::kSmallWrites:
          n = ::write(fd_.get(), data, std::min(size, size_t{PIPE_BUF}));
          break;
      }
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      if (how_ == How::kNoWait && errno == EOPNOTSUPP) {
        how_ = How::kSmallWrites;
        continue;
      }
      if (errno == EPIPE) discardPendingSigpipe();
      return -1;
    }
  }

 private:
  enum class How { kNoWait, kSocket, kPlain, kSmallWrites };

  // The relay thread blocks every signal, so the SIGPIPE of a write to a pipe nobody reads stays
  // pending on it; take it, so it cannot surface anywhere.
  static void discardPendingSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }

  UniqueFd fd_;
  How how_ = How::kNoWait;
};

// Shared by the serving thread and the relay thread, so either may be the last to let go.
struct Relay {
  Relay(UniqueFd pipeIn, UniqueFd peerFd, std::function<bool()> ended,
        std::vector<uint8_t> bufferSpace)
      : source(std::move(pipeIn)),
        peer(std::move(peerFd)),
        sessionEnded(std::move(ended)),
        buffer(std::move(bufferSpace)),
        deadline(Clock::now() + std::chrono::milliseconds(kDumpTimeoutMs)) {}

  void run();
  // `sessionEnded` is asked only while the serving side waits for the relay: once relayDump has
  // returned, the session it asks about may be gone.
  bool sessionHasEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    return watching && sessionEnded();
  }
  void markDone() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    doneCv.notify_all();
  }

  UniqueFd source;  // read end of our pipe, non-blocking
  PeerWriter peer;
  const std::function<bool()> sessionEnded;
  std::vector<uint8_t> buffer;
  const Clock::time_point deadline;

  std::mutex mutex;
  std::condition_variable doneCv;
  bool done = false;
  bool watching = true;  // relayDump has not returned yet
};

void Relay::run() {
  size_t begin = 0;  // buffer[begin, end) is still to be written to the peer
  size_t end = 0;
  size_t taken = 0;  // bytes accepted for the peer in all
  bool eof = false;
  auto stopForwarding = [&] {
    peer.close();
    begin = end = 0;
  };
  while (!eof || (peer.open() && begin < end)) {
    if (peer.open() && (Clock::now() >= deadline || (taken >= kMaxDumpBytes && begin == end))) {
      stopForwarding();
      continue;
    }
    const bool forwarding = peer.open();
    const bool keep = forwarding && taken < kMaxDumpBytes && end < buffer.size();
    pollfd fds[2] = {
        {!eof && (keep || !forwarding || taken >= kMaxDumpBytes) ? source.get() : -1, POLLIN, 0},
        {forwarding && begin < end ? peer.fd() : -1, POLLOUT, 0},
    };
    int timeoutMs = -1;  // while discarding: until the handler is done writing
    if (forwarding) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 1, kSessionCheckMs));
    }
    if (::poll(fds, 2, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (forwarding && sessionHasEnded())) {
      stopForwarding();
    } else if ((fds[1].revents & POLLOUT) != 0) {
      const ssize_t n = peer.write(buffer.data() + begin, end - begin);
      if (n < 0) {
        stopForwarding();
      } else {
        begin += static_cast<size_t>(n);
        if (begin == end) begin = end = 0;
      }
    }
    if (fds[0].revents != 0) {
      uint8_t discard[4096];
      const bool into = peer.open() && taken < kMaxDumpBytes && end < buffer.size();
      uint8_t* const at = into ? buffer.data() + end : discard;
      const size_t room =
          into ? std::min(buffer.size() - end, kMaxDumpBytes - taken) : sizeof discard;
      const ssize_t n = ::read(source.get(), at, room);
      if (n > 0 && into) {
        end += static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
      } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        eof = true;
      }
    }
  }
  peer.close();
  markDone();
}

}  // namespace

binder_status_t relayDump(UniqueFd peer, std::function<bool()> sessionEnded,
                          const std::function<binder_status_t(int fd)>& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return STATUS_NO_MEMORY;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // Only our end is non-blocking: the handler writes as to any descriptor.
  if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return STATUS_NO_MEMORY;

  std::shared_ptr<Relay> relay;
  try {
    relay = std::make_shared<Relay>(std::move(readEnd), std::move(peer), std::move(sessionEnded),
                                    std::vector<uint8_t>(kBufferSize));
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  // The relay thread starts with every signal blocked: no handler of the program runs on it, and
  // a SIGPIPE it provokes stays its own.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    std::thread([relay] { relay->run(); }).detach();
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) return STATUS_NO_MEMORY;

  const binder_status_t status = write(writeEnd.get());
  writeEnd.reset();  // the relay's end-of-input, unless the handler kept a copy
  std::unique_lock<std::mutex> lock(relay->mutex);
  relay->doneCv.wait_until(lock, relay->deadline + std::chrono::milliseconds(kAbandonGraceMs),
                           [&] { return relay->done; });
  relay->watching = false;
  return status;
}

}  // namespace binder_host::transport
