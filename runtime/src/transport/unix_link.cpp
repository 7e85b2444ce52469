// The Unix-socket link: sendmsg/recvmsg with descriptors and credentials, socket-pair channels.
#include "transport/unix_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "transport/iov_cursor.h"
#include "transport/reply_spin.h"

namespace binder_host::transport {

// A wait with a deadline happens in poll(2) around non-blocking calls, rather than through
// SO_SNDTIMEO/SO_RCVTIMEO, which would cost a setsockopt whenever the time left changes.
IoResult UnixStream::wait(short events, Deadline deadline) {
  while (true) {
    // Checked on each turn, so signals that keep interrupting poll cannot stretch the wait. A
    // deadline already behind gives kTimedOut even when the socket is ready.
    if (deadline.passed()) return IoResult::kTimedOut;
    pollfd p{fd_.get(), events, 0};
    // A return of 0 (the time ran out) has no branch of its own: the loop goes round and the check
    // above decides.
    const int n = ::poll(&p, 1, deadline.remainingMs());
    if (n > 0) return IoResult::kOk;  // ready, or an error that the next call reports
    if (n < 0 && errno != EINTR) return IoResult::kError;
  }
}

bool UnixStream::readableWithin(std::chrono::microseconds spin) {
  return spinUntilReadable(fd_.get(), spin);
}

// With `writtenNow`, writes only what the socket takes at once and counts it there.
IoResult UnixStream::send(const iovec* iov, int count, const int* fds, size_t fdCount,
                          bool withCredentials, Deadline deadline, size_t* writtenNow) {
  IovCursor left;
  // `control` below has room for kMaxFdsPerWrite descriptors, so a larger count is refused before
  // anything is copied or sent.
  if (fdCount > kMaxFdsPerWrite || !left.start(iov, count)) return IoResult::kError;
  // Stays true until one sendmsg succeeds, so a retry after EINTR or a full socket builds the
  // control data again.
  bool ancillary = fdCount != 0 || withCredentials;

  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerWrite) + CMSG_SPACE(sizeof(ucred))];
  while (true) {
    // A short write comes back here: of 100 bytes with 60 taken, the next turn sends the last 40,
    // without control data.
    if (left.done() && !ancillary) return IoResult::kOk;

    msghdr msg{};
    msg.msg_iov = left.parts();
    msg.msg_iovlen = left.count();
    if (ancillary) {
      // CMSG_NXTHDR may look at the length field of the header it steps to, so stale bytes there
      // could make it return null.
      std::memset(control, 0, sizeof control);
      msg.msg_control = control;
      // Counts just the messages filled in below: two descriptors without credentials give
      // CMSG_SPACE(8). CMSG_SPACE(0) is not 0, hence the test on fdCount.
      msg.msg_controllen = (fdCount != 0 ? CMSG_SPACE(sizeof(int) * fdCount) : 0) +
                           (withCredentials ? CMSG_SPACE(sizeof(ucred)) : 0);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      if (fdCount != 0) {
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fdCount);
        // Null when no credentials follow, since the control length ends here; `c` is then not
        // used again.
        c = CMSG_NXTHDR(&msg, c);
      }
      if (withCredentials) {
        const ucred cred{getpid(), getuid(), getgid()};
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_CREDENTIALS;
        c->cmsg_len = CMSG_LEN(sizeof cred);
        std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
      }
    }
    // MSG_DONTWAIT turns a full socket into EAGAIN even if the descriptor is a blocking one, which
    // leaves the waiting to wait() and its deadline. MSG_NOSIGNAL turns SIGPIPE into EPIPE.
    const ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A full socket is no failure here: the count holds what earlier turns wrote. WriteQueue
        // takes a count of 0 as a stall.
        if (writtenNow != nullptr) return IoResult::kOk;
        if (IoResult r = wait(POLLOUT, deadline); r != IoResult::kOk) return r;
        continue;
      }
      return errno == EPIPE || errno == ECONNRESET ? IoResult::kClosed : IoResult::kError;
    }
    // The control data went with the first byte taken, however short the write; sending it again
    // would give the peer duplicate descriptors.
    ancillary = false;
    if (writtenNow != nullptr) *writtenNow += static_cast<size_t>(n);
    left.advance(static_cast<size_t>(n));
  }
}

IoResult UnixStream::write(const iovec* iov, int count, const int* fds, size_t fdCount,
                           Deadline deadline) {
  return send(iov, count, fds, fdCount, false, deadline, nullptr);
}

IoResult UnixStream::writeNow(const iovec* iov, int count, const int* fds, size_t fdCount,
                              size_t* written) {
  *written = 0;
  // The deadline is never consulted: with `written` set, send() returns at EAGAIN before it would
  // wait.
  return send(iov, count, fds, fdCount, false, Deadline::never(), written);
}

IoResult UnixStream::writeWithCredentials(const iovec* iov, int count, Deadline deadline) {
  return send(iov, count, nullptr, 0, true, deadline, nullptr);
}

IoResult UnixStream::read(void* buffer, size_t size, size_t* got, Ancillary* ancillary,
                          Deadline deadline) {
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPendingFds) + CMSG_SPACE(sizeof(ucred))];
  // Without a deadline the read blocks in recvmsg: one system call for a message that is not
  // there yet, where poll and then recvmsg would be two.
  const int blocking = deadline.isNever() ? 0 : MSG_DONTWAIT;
  while (true) {
    // recvmsg writes the control length and flags back into `msg`, so each try starts from a fresh
    // one.
    iovec iov{buffer, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC marks descriptors as they arrive, leaving no gap in which another thread's
    // fork and exec could inherit them.
    const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC | blocking);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (IoResult r = wait(POLLIN, deadline); r != IoResult::kOk) return r;
        continue;
      }
      return errno == ECONNRESET || errno == EPIPE ? IoResult::kClosed : IoResult::kError;
    }
    // Descriptors are taken over before anything else is decided, so none is ever leaked.
    bool bad = (msg.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET) continue;
      if (c->cmsg_type == SCM_RIGHTS) {
        // cmsg_len includes the header: for two descriptors, CMSG_LEN(8) less CMSG_LEN(0) is 8
        // bytes, which makes 2.
        const size_t fdCount = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < fdCount; ++i) {
          int received;
          std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
          UniqueFd owned(received);
          // The limit counts what the caller's list already holds. With one place left and two
          // arriving, the first is kept, and the second is closed when `owned` goes out of scope.
          if (ancillary->fds.size() < kMaxPendingFds) {
            ancillary->fds.push_back(std::move(owned));
          } else {
            bad = true;
          }
        }
      } else if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        ancillary->credentials = {cred.pid, cred.uid, cred.gid, true};
      }
    }
    // Comes before the end-of-stream test and leaves `*got` unset. Bytes that came with the bad
    // control data are already consumed, so a retry would not find them.
    if (bad) return IoResult::kBadAncillary;
    // recvmsg gives 0 at the end of the stream, but may also do so for an empty buffer, so `size`
    // must be at least 1.
    if (n == 0) return IoResult::kClosed;
    *got = static_cast<size_t>(n);
    return IoResult::kOk;
  }
}

// Wakes threads blocked in recvmsg or poll. The descriptor itself stays open until the object
// goes, so its number cannot be reused under a thread still in a call.
void UnixStream::shutdown() {
  ::shutdown(fd_.get(), SHUT_RDWR);
}

bool setPassCredentials(int fd, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &value, sizeof value) == 0;
}

PeerCredentials socketPeerCredentials(int fd) {
  PeerCredentials result;
  ucred cred{};
  socklen_t len = sizeof cred;
  // On failure the result keeps its defaults; `valid` is set to true only here.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
    result = {cred.pid, cred.uid, cred.gid, true};
  }
  return result;
}

bool isUnixStreamSocket(int fd) {
  int domain = 0;
  int type = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
  // getsockopt writes the length back, so it is set anew for the second call.
  length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  return domain == AF_UNIX && type == SOCK_STREAM;
}

UnixLink::UnixLink(UniqueFd socket) : primary_(std::move(socket)) {
  // Credentials arrive only on a socket that asks for them; the hello carries them.
  (void)setPassCredentials(primary_.fd(), true);
}

IoResult UnixLink::sendHello(const iovec* iov, int count, Deadline deadline) {
  return primary_.writeWithCredentials(iov, count, deadline);
}

PeerCredentials UnixLink::peerCredentials(const PeerCredentials& withHello) {
  // SO_PEERCRED tells who connected or created the socket, which need not be the process using it
  // now; the hello's credentials name its sender.
  return withHello.valid ? withHello : socketPeerCredentials(primary_.fd());
}

// The hello must have been read by now: the kernel attaches credentials at receive time, only
// while the option is on.
void UnixLink::handshakeDone() {
  (void)setPassCredentials(primary_.fd(), false);
}

binder_status_t UnixLink::openChannel(std::unique_ptr<Stream>* stream, UniqueFd* offer) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return STATUS_NO_MEMORY;
  // Both ends get an owner at once, so the failure return below closes them. The out parameters
  // are set only on success.
  UniqueFd near(sv[0]);
  UniqueFd far(sv[1]);
  std::unique_ptr<Stream> s(new (std::nothrow) UnixStream(std::move(near)));
  if (!s) return STATUS_NO_MEMORY;
  *stream = std::move(s);
  *offer = std::move(far);
  return STATUS_OK;
}

std::unique_ptr<Stream> UnixLink::adoptOfferedChannel(UniqueFd fd) {
  // The descriptor is the peer's choice, so its kind is checked before use. A refused one is
  // closed with the parameter.
  if (!fd.valid() || !isUnixStreamSocket(fd.get())) return nullptr;
  return std::unique_ptr<Stream>(new (std::nothrow) UnixStream(std::move(fd)));
}

}  // namespace binder_host::transport
