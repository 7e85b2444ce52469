// Socket plumbing of the host transport.
#include "transport/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace binder_host::transport {

// Carries whole messages, descriptors and credentials over socket descriptors. On the sending side
// sendAll loops until the last byte is out. On the reading side next() has fill() gather first a
// header and then its body in one buffer, where begin_ and end_ bound the bytes not yet consumed,
// while descriptors queue in fds_ until takeFd(). A frame is consumed only when next() is called
// again, and after malformed input broken_ makes each later call fail.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool sendAll(int fd, const iovec* iov, int iovCount, const int* fds, size_t fdCount,
             bool withCredentials) {
  constexpr size_t kMaxFdsPerSend = 16;
  if (fdCount > kMaxFdsPerSend) return false;
  // The list is copied because a short write advances the entries in place, and the caller's are
  // const; more than 8 pieces are refused.
  iovec local[8];
  if (iovCount < 0 || static_cast<size_t>(iovCount) > sizeof local / sizeof local[0]) return false;
  std::memcpy(local, iov, sizeof(iovec) * static_cast<size_t>(iovCount));
  iovec* cur = local;
  int curCount = iovCount;
  bool ancillary = fdCount != 0 || withCredentials;

  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerSend) + CMSG_SPACE(sizeof(ucred))];
  while (true) {
    while (curCount > 0 && cur->iov_len == 0) {
      ++cur;
      --curCount;
    }
    if (curCount == 0 && !ancillary) return true;

    msghdr msg{};
    msg.msg_iov = cur;
    msg.msg_iovlen = static_cast<size_t>(curCount);
    if (ancillary) {
      std::memset(control, 0, sizeof control);
      msg.msg_control = control;
      // The length covers just the messages filled in below: the kernel walks all of it, and a
      // zeroed header left inside would fail the send.
      msg.msg_controllen = (fdCount != 0 ? CMSG_SPACE(sizeof(int) * fdCount) : 0) +
                           (withCredentials ? CMSG_SPACE(sizeof(ucred)) : 0);
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      if (fdCount != 0) {
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fdCount);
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
    // Any error but EINTR ends the send, perhaps after some bytes went out, so after false the
    // stream may be mid-message.
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The first successful send took the descriptors; attaching them again to the rest would
    // deliver duplicates.
    ancillary = false;
    size_t sent = static_cast<size_t>(n);
    // With pieces of 16 and 100 bytes and 40 sent, the first is dropped and the second goes on at
    // offset 24 with 76 bytes left.
    while (curCount > 0 && sent >= cur->iov_len) {
      sent -= cur->iov_len;
      ++cur;
      --curCount;
    }
    if (curCount == 0) return true;
    cur->iov_base = static_cast<char*>(cur->iov_base) + sent;
    cur->iov_len -= sent;
  }
}

bool setPassCredentials(int fd, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &value, sizeof value) == 0;
}

PeerCredentials socketPeerCredentials(int fd) {
  PeerCredentials result;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) {
    result = {cred.pid, cred.uid, cred.gid, true};
  }
  return result;
}

UniqueFd FrameReader::takeFd() {
  if (fds_.empty()) return UniqueFd();
  UniqueFd fd = std::move(fds_.front());
  fds_.pop_front();
  return fd;
}

// Returns kFrame once at least `need` unconsumed bytes are buffered, which says nothing yet about
// their validity. The caller must have made room for `need` bytes after begin_, or the read below
// would have no space and its 0 would pass for end of stream.
FrameReader::Result FrameReader::fill(int fd, size_t need, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  alignas(
      cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPendingFds) + CMSG_SPACE(sizeof(ucred))];
  while (end_ - begin_ < need) {
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A zero timeout therefore succeeds only with bytes already buffered, and less than a
      // millisecond left counts as passed.
      if (left <= 0) return Result::kTimedOut;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno != EINTR) return Result::kError;
      if (r <= 0) continue;
    }
    // Takes whatever fits, not just `need`; bytes of a following frame stay buffered for the next
    // call.
    iovec iov{buffer_.data() + end_, buffer_.size() - end_};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == ECONNRESET || errno == EPIPE ? Result::kEof : Result::kError;
    }
    bool badControl = (msg.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET) continue;
      if (c->cmsg_type == SCM_RIGHTS) {
        // With a 16-byte aligned header, a cmsg_len of 28 means 3 descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int received;
          std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
          // Owned before the limit is checked, so one too many is closed here instead of leaking.
          UniqueFd owned(received);
          if (fds_.size() < kMaxPendingFds) {
            fds_.push_back(std::move(owned));
          } else {
            badControl = true;
          }
        }
      } else if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        credentials_ = {cred.pid, cred.uid, cred.gid, true};
      }
    }
    // Reported only after the loop, so that every received descriptor already has an owner.
    if (badControl) return Result::kMalformed;
    if (n == 0) return Result::kEof;
    end_ += static_cast<size_t>(n);
  }
  return Result::kFrame;
}

FrameReader::Result FrameReader::next(int fd, Frame* frame, DecodeError* why, int timeoutMs) {
  if (why != nullptr) *why = DecodeError::kNone;
  if (broken_) return Result::kMalformed;
  // The last frame's bytes are given up only now, as the caller could use that frame until this
  // call.
  begin_ += lastFrameSize_;
  lastFrameSize_ = 0;
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // A large frame's buffer is not kept for the life of the socket.
    if (buffer_.size() > 4 * initialCapacity_ && buffer_.size() > (256u << 10)) {
      // Swapping frees the memory, which clear() would keep; the resize below then starts again at
      // the initial capacity.
      std::vector<uint8_t>().swap(buffer_);
    }
  }
  if (buffer_.size() < initialCapacity_) buffer_.resize(initialCapacity_);

  // Makes room, then reads. With a 4096-byte buffer, begin_ 4000, end_ 4090 and a need of 200,
  // only 96 bytes fit, so the 90 buffered ones move to the front and fill() waits for at least 110
  // more.
  auto ensure = [&](size_t need) {
    if (buffer_.size() - begin_ < need) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (buffer_.size() < need) buffer_.resize(need);
    }
    return fill(fd, need, timeoutMs);
  };

  // A timeout leaves broken_ false and the partial bytes buffered, so a later call resumes the
  // same frame.
  if (Result r = ensure(sizeof(FrameHeader)); r != Result::kFrame) {
    if (r == Result::kMalformed) broken_ = true;
    return r;
  }
  FrameHeader header;
  // Copied out because begin_ may be unaligned and the next ensure() may move or reallocate the
  // buffer.
  std::memcpy(&header, buffer_.data() + begin_, sizeof header);
  if (DecodeError e = checkHeader(header); e != DecodeError::kNone) {
    if (why != nullptr) *why = e;
    broken_ = true;
    return Result::kMalformed;
  }
  // checkHeader bounds the body, so this never grows past the largest legal frame.
  const size_t total = sizeof header + bodySize(header);
  if (Result r = ensure(total); r != Result::kFrame) {
    if (r == Result::kMalformed) broken_ = true;
    return r;
  }
  if (DecodeError e = decodeBody(header, buffer_.data() + begin_ + sizeof header, frame);
      e != DecodeError::kNone) {
    if (why != nullptr) *why = e;
    broken_ = true;
    return Result::kMalformed;
  }
  lastFrameSize_ = total;
  return Result::kFrame;
}

}  // namespace binder_host::transport
