// The bytes the recorder holds for one stream: a ring of fixed capacity, allocated once, so that
// what a slow reader costs is bounded by that capacity however long it lags. Not thread-safe:
// it belongs to the recorder's writer thread.
#pragma once

#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace binder_host::recording {

class ByteRing {
 public:
  // False when the memory cannot be had.
  bool allocate(size_t capacity) {
    bytes_.reset(new (std::nothrow) uint8_t[capacity]);
    capacity_ = bytes_ ? capacity : 0;
    head_ = size_ = 0;
    return bytes_ != nullptr;
  }

  size_t size() const { return size_; }
  size_t room() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }

  // All of `size` bytes, or none when they do not fit.
  bool push(const uint8_t* data, size_t size) {
    if (size > room()) return false;
    if (size == 0) return true;
    const size_t tail = (head_ + size_) % capacity_;
    const size_t first = std::min(size, capacity_ - tail);
    std::memcpy(bytes_.get() + tail, data, first);
    std::memcpy(bytes_.get(), data + first, size - first);
    size_ += size;
    return true;
  }

  // The bytes from the front, in one or two pieces (none when empty); returns how many.
  int front(iovec pieces[2]) const {
    if (size_ == 0) return 0;
    const size_t first = std::min(size_, capacity_ - head_);
    pieces[0] = {bytes_.get() + head_, first};
    if (first == size_) return 1;
    pieces[1] = {bytes_.get(), size_ - first};
    return 2;
  }

  // Drops `size` bytes (at most size()) from the front.
  void consume(size_t size) {
    size_ -= size;
    head_ = size_ == 0 ? 0 : (head_ + size) % capacity_;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace binder_host::recording
