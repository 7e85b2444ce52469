// Byte buffers that grow without zero-filling: parcels and frame bodies are written or read over
// in full right after they grow, so clearing the new bytes first would be one more pass for
// nothing (a large payload's worth of memset per call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace binder_host {

// The subset of std::vector<uint8_t> that parcels and frames use, with two differences: bytes past
// the old size after resize() are unspecified (the caller writes them), and growing within the
// capacity is inline, a compare and a store (a parcel grows by every value written into it).
// Growing past the capacity at least doubles it and throws std::bad_alloc without memory, as a
// vector does; the contents are kept.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  ByteBuffer(const ByteBuffer& other) { assign(other.begin(), other.end()); }
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    ByteBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ~ByteBuffer() { ::operator delete(data_); }

  uint8_t* data() noexcept { return data_; }
  const uint8_t* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  uint8_t* begin() noexcept { return data_; }
  uint8_t* end() noexcept { return data_ + size_; }
  const uint8_t* begin() const noexcept { return data_; }
  const uint8_t* end() const noexcept { return data_ + size_; }
  uint8_t& operator[](size_t i) noexcept { return data_[i]; }
  const uint8_t& operator[](size_t i) const noexcept { return data_[i]; }

  void clear() noexcept { size_ = 0; }
  void resize(size_t size) {
    if (size > capacity_) grow(size);
    size_ = size;
  }
  void reserve(size_t capacity) {
    if (capacity > capacity_) reallocate(capacity);
  }
  void assign(const uint8_t* first, const uint8_t* last) {
    const auto count = static_cast<size_t>(last - first);
    if (count > capacity_) {
      ByteBuffer fresh;
      fresh.reallocate(count);
      swap(fresh);
    }
    if (count != 0) std::memcpy(data_, first, count);
    size_ = count;
  }
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow(size_t size) {
    const size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    reallocate(size > doubled ? size : doubled);
  }
  // Moves the contents into a new block of `capacity` bytes (> size_).
  void reallocate(size_t capacity) {
    auto* fresh = static_cast<uint8_t*>(::operator new(capacity));
    if (size_ != 0) std::memcpy(fresh, data_, size_);
    ::operator delete(data_);
    data_ = fresh;
    capacity_ = capacity;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

inline void swap(ByteBuffer& a, ByteBuffer& b) noexcept {
  a.swap(b);
}

}  // namespace binder_host
