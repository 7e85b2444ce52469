// What is left of a gathered write after each partial sendmsg(2): one piece of bookkeeping for
// every socket stream.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstring>

namespace binder_host::transport {

class IovCursor {
 public:
  static constexpr int kMaxParts = 8;

  // Takes a copy of `iov` (the caller's stays as it is). False for a negative count or more than
  // kMaxParts parts.
  [[nodiscard]] bool start(const iovec* iov, int count) {
    if (count < 0 || count > kMaxParts) return false;
    if (count > 0) std::memcpy(parts_, iov, sizeof(iovec) * static_cast<size_t>(count));
    cur_ = parts_;
    count_ = count;
    skipEmpty();
    return true;
  }

  bool done() const { return count_ == 0; }
  // The parts left, the first of them not empty and cut where the last send stopped.
  iovec* parts() { return cur_; }
  size_t count() const { return static_cast<size_t>(count_); }

  // After `sent` more bytes (at most what is left) went.
  void advance(size_t sent) {
    while (count_ > 0 && sent >= cur_->iov_len) {
      sent -= cur_->iov_len;
      ++cur_;
      --count_;
    }
    if (count_ > 0) {
      cur_->iov_base = static_cast<char*>(cur_->iov_base) + sent;
      cur_->iov_len -= sent;
    }
    skipEmpty();
  }

 private:
  void skipEmpty() {
    while (count_ > 0 && cur_->iov_len == 0) {
      ++cur_;
      --count_;
    }
  }

  iovec parts_[kMaxParts];
  iovec* cur_ = parts_;
  int count_ = 0;
};

}  // namespace binder_host::transport
