// The growable byte buffer behind parcels and frame bodies: what it keeps across growth, clearing,
// assignment, copies, moves and swaps.
#include <byte_buffer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using binder_host::ByteBuffer;

// Copies exactly size() bytes through begin() and end(), so comparisons never see the spare
// capacity behind them.
std::vector<uint8_t> bytesOf(const ByteBuffer& buffer) {
  return std::vector<uint8_t>(buffer.begin(), buffer.end());
}

// Gives n consecutive values from first, so counting(3, 9) is 9, 10, 11. Neighbouring bytes
// differ, which makes a shifted or dropped byte show in a comparison.
std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// An empty vector gives assign() an empty range, whose two equal pointers may both be null.
ByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
  ByteBuffer buffer;
  buffer.assign(bytes.data(), bytes.data() + bytes.size());
  return buffer;
}

TEST(ByteBufferTest, GrowingKeepsTheContents) {
  ByteBuffer buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.capacity(), 0u);
  std::vector<uint8_t> expected;
  // Growth one byte at a time (a parcel's writes), then in jumps past double the capacity.
  for (size_t size : {1, 2, 3, 4, 5, 17, 64, 65, 1000, 5000}) {
    SCOPED_TRACE(size);
    const size_t old = buffer.size();
    buffer.resize(size);
    // Writes just the added bytes. Going from 5 to 17 fills indices 5 to 16, so bytes 0 to 4 match
    // expected only if the growth carried them over.
    for (size_t i = old; i < size; ++i) buffer[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = old; i < size; ++i) expected.push_back(static_cast<uint8_t>(i * 7));
    EXPECT_EQ(buffer.size(), size);
    EXPECT_GE(buffer.capacity(), size);
    EXPECT_EQ(bytesOf(buffer), expected);
  }
}

TEST(ByteBufferTest, ShrinkingAndClearingKeepTheRoom) {
  ByteBuffer buffer = bufferOf(counting(100));
  const uint8_t* room = buffer.data();
  const size_t capacity = buffer.capacity();
  // Shrinking must keep the leading bytes, here 0 to 9 of the original 100.
  buffer.resize(10);
  EXPECT_EQ(bytesOf(buffer), counting(10));
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  buffer.resize(capacity);  // within the room: no new block
  EXPECT_EQ(buffer.data(), room);
  EXPECT_EQ(buffer.capacity(), capacity);
  buffer.reserve(capacity / 2);  // never shrinks
  EXPECT_EQ(buffer.capacity(), capacity);
  // One byte past the room forces growth, while size() stays as it was: reserve() adds room, not
  // contents.
  buffer.reserve(capacity + 1);
  EXPECT_GE(buffer.capacity(), capacity + 1);
  EXPECT_EQ(buffer.size(), capacity);
}

TEST(ByteBufferTest, AssignReplacesTheContents) {
  struct Case {
    const char* name;
    size_t before;
    size_t assigned;
  };
  const Case cases[] = {
      {"into an empty buffer", 0, 20},
      {"shorter than before", 50, 20},
      {"longer than the room", 20, 500},
      {"nothing", 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old bytes start at 100 and the new ones at 1. A leftover of the 50-byte buffer after
    // assigning 20 bytes would show as extra values from 120 up.
    ByteBuffer buffer = bufferOf(counting(c.before, 100));
    const std::vector<uint8_t> source = counting(c.assigned, 1);
    buffer.assign(source.data(), source.data() + source.size());
    EXPECT_EQ(bytesOf(buffer), source);
  }
}

TEST(ByteBufferTest, CopiesMovesAndSwaps) {
  const ByteBuffer original = bufferOf(counting(40));
  ByteBuffer copy(original);
  EXPECT_EQ(bytesOf(copy), counting(40));
  EXPECT_NE(copy.data(), original.data());

  ByteBuffer assigned = bufferOf(counting(3, 9));
  assigned = original;
  EXPECT_EQ(bytesOf(assigned), counting(40));
  assigned = static_cast<const ByteBuffer&>(assigned);  // self-assignment keeps the contents
  EXPECT_EQ(bytesOf(assigned), counting(40));

  // Taken before the move. Finding the same address in moved and later in target proves that the
  // block itself changed hands, not a copy of it.
  const uint8_t* room = copy.data();
  ByteBuffer moved(std::move(copy));
  EXPECT_EQ(moved.data(), room);
  EXPECT_EQ(copy.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(copy.capacity(), 0u);

  // The target already owns a block here, so the move assignment has to replace storage as well as
  // contents.
  ByteBuffer target = bufferOf(counting(5, 50));
  target = std::move(moved);
  EXPECT_EQ(target.data(), room);
  EXPECT_EQ(bytesOf(target), counting(40));

  ByteBuffer other = bufferOf(counting(7, 70));
  swap(target, other);
  EXPECT_EQ(bytesOf(target), counting(7, 70));
  EXPECT_EQ(bytesOf(other), counting(40));
  // The temporary takes over the block and frees it at the end of this statement. A clear() would
  // empty the buffer but keep its capacity.
  ByteBuffer().swap(other);  // how a buffer gives its memory back
  EXPECT_EQ(other.capacity(), 0u);
  EXPECT_TRUE(other.empty());
}

}  // namespace
