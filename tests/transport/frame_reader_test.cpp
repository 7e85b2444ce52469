// The frame reader over a real socket: frames whose bodies go straight into a caller's buffer,
// split anywhere between what one read buffered and what is still in the socket, with the next
// frame behind them; and a peer that stops mid-body.
#include "transport/frame_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "copy_bytes.h"
#include "transport/frame.h"
#include "transport/unix_link.h"

namespace binder_host::transport {
namespace {

struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    writer = UniqueFd(fds[0]);
    reader = std::make_unique<UnixStream>(UniqueFd(fds[1]));
  }
  void send(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(writer.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
    }
  }
  UniqueFd writer;
  std::unique_ptr<UnixStream> reader;
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

TEST(FrameReaderTest, BodiesReadIntoTheCallersBufferWithTheNextFrameBehind) {
  constexpr size_t kReaderCapacity = 4096;
  // Around the reader's first read: all of the body buffered, part of it, none of it past the
  // header's read, and far larger than the reader's buffer.
  const size_t sizes[] = {0,
                          12,
                          kReaderCapacity - sizeof(FrameHeader) - 16,
                          kReaderCapacity - sizeof(FrameHeader),
                          kReaderCapacity - sizeof(FrameHeader) + 4,
                          3 * kReaderCapacity + 8,
                          512 << 10};
  for (const bool withBody : {true, false}) {
    for (const size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "data " << size << (withBody ? " into a body" : ""));
      SocketPair pair;
      FrameReader reader(kReaderCapacity);
      const std::vector<uint8_t> data = pattern(size, 3);
      const WireObject objects[] = {{0, kSenderObject, 11}};
      const bool withObject = size >= kBinderSlotSize;
      std::vector<uint8_t> bytes = encodeFrame(
          transactionHeader(5, 7, 0, size, withObject ? 1 : 0, false), data.data(), objects);
      const std::vector<uint8_t> next = encodeFrame(replyHeader(0, 4, 0), "next");
      bytes.insert(bytes.end(), next.begin(), next.end());
      std::thread sender([&] { pair.send(bytes); });

      ByteBuffer body;
      Frame frame;
      ASSERT_EQ(
          reader.next(*pair.reader, &frame, nullptr, Deadline::never(), withBody ? &body : nullptr),
          FrameReader::Result::kFrame);
      EXPECT_EQ(frame.header.kind, kTransaction);
      ASSERT_EQ(frame.header.dataSize, size);
      EXPECT_TRUE(size == 0 || std::memcmp(frame.data, data.data(), size) == 0);
      if (withBody) {
        EXPECT_EQ(frame.data, body.data());
        EXPECT_EQ(body.size(), bodySize(frame.header));
      }
      ASSERT_EQ(frame.objects.size(), withObject ? 1u : 0u);
      if (withObject) {
        EXPECT_EQ(frame.objects[0].id, 11u);
      }

      ASSERT_EQ(
          reader.next(*pair.reader, &frame, nullptr, Deadline::never(), withBody ? &body : nullptr),
          FrameReader::Result::kFrame);
      EXPECT_EQ(frame.header.kind, kReply);
      ASSERT_EQ(frame.header.dataSize, 4u);
      EXPECT_EQ(std::memcmp(frame.data, "next", 4), 0);
      sender.join();
    }
  }
}

// After a large body the reader takes the next header by itself (its body likely large too, and
// then read straight into place): large and small frames in any order, all sent at once so that
// the next frame's bytes are always waiting behind the header.
TEST(FrameReaderTest, LargeAndSmallFramesInARowEachArriveWhole) {
  const size_t sizes[] = {40 << 10, 8, 0, 64 << 10, 200 << 10, 4, 33 << 10, 32 << 10, 100};
  for (const bool withBody : {true, false}) {
    SCOPED_TRACE(withBody ? "into a body" : "into the reader's buffer");
    SocketPair pair;
    FrameReader reader(4096);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::vector<uint8_t> data = pattern(sizes[i], static_cast<uint8_t>(i));
      const std::vector<uint8_t> frame = encodeFrame(replyHeader(0, sizes[i], 0), data.data());
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    std::thread sender([&] { pair.send(bytes); });
    ByteBuffer body;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i << " of " << sizes[i] << " bytes");
      Frame frame;
      ASSERT_EQ(
          reader.next(*pair.reader, &frame, nullptr, Deadline::never(), withBody ? &body : nullptr),
          FrameReader::Result::kFrame);
      ASSERT_EQ(frame.header.dataSize, sizes[i]);
      const std::vector<uint8_t> data = pattern(sizes[i], static_cast<uint8_t>(i));
      EXPECT_TRUE(sizes[i] == 0 || std::memcmp(frame.data, data.data(), sizes[i]) == 0);
    }
    sender.join();
  }
}

TEST(FrameReaderTest, BodyBufferKeepsItsRoomForTheNextFrame) {
  SocketPair pair;
  FrameReader reader(4096);
  const std::vector<uint8_t> large = pattern(256 << 10, 1);
  std::thread sender([&] {
    pair.send(encodeFrame(replyHeader(0, large.size(), 0), large.data()));
    pair.send(encodeFrame(replyHeader(0, 8, 0), large.data()));
  });
  ByteBuffer body;
  Frame frame;
  ASSERT_EQ(reader.next(*pair.reader, &frame, nullptr, Deadline::never(), &body),
            FrameReader::Result::kFrame);
  const uint8_t* room = body.data();
  ASSERT_EQ(reader.next(*pair.reader, &frame, nullptr, Deadline::never(), &body),
            FrameReader::Result::kFrame);
  EXPECT_EQ(body.data(), room);
  EXPECT_GE(body.capacity(), large.size());
  sender.join();
}

TEST(FrameReaderTest, PeerGoneOrLateMidBodyLeavesTheStreamUnusable) {
  for (const bool timesOut : {false, true}) {
    SCOPED_TRACE(timesOut ? "deadline passes mid-body" : "peer closes mid-body");
    SocketPair pair;
    FrameReader reader(4096);
    const std::vector<uint8_t> data = pattern(64 << 10, 9);
    std::vector<uint8_t> bytes = encodeFrame(replyHeader(0, data.size(), 0), data.data());
    bytes.resize(bytes.size() / 2);
    pair.send(bytes);
    if (!timesOut) pair.writer = UniqueFd();
    ByteBuffer body;
    Frame frame;
    const Deadline deadline =
        timesOut ? Deadline::after(std::chrono::milliseconds(50)) : Deadline::never();
    EXPECT_EQ(reader.next(*pair.reader, &frame, nullptr, deadline, &body),
              timesOut ? FrameReader::Result::kTimedOut : FrameReader::Result::kEof);
    // Part of the frame was taken: nothing read later can be trusted as a frame.
    EXPECT_EQ(reader.next(*pair.reader, &frame, nullptr, Deadline::never(), &body),
              FrameReader::Result::kMalformed);
  }
}

// The copy under every payload (parcel reads and writes, frame encoding), at each offset of the
// destination from the source modulo a page, including the band where it takes its own path.
TEST(CopyBytesTest, CopiesExactlyAtEveryRelativeOffset) {
  constexpr size_t kGuard = 64;
  const std::vector<uint8_t> source = pattern(5000 + 8192, 5);
  std::vector<uint8_t> target(5000 + 8192 + kGuard);
  for (const size_t length :
       {size_t{0}, size_t{63}, size_t{1023}, size_t{1024}, size_t{1089}, size_t{5000}}) {
    for (size_t shift = 0; shift < 4096 + 80; shift += (shift < 80 || shift >= 4016) ? 1 : 256) {
      SCOPED_TRACE(testing::Message() << "length " << length << " shift " << shift);
      std::fill(target.begin(), target.end(), 0xee);
      copyBytes(target.data() + shift, source.data(), length);
      ASSERT_TRUE(std::equal(source.begin(), source.begin() + static_cast<long>(length),
                             target.begin() + static_cast<long>(shift)));
      ASSERT_EQ(target[shift + length], 0xee);
      ASSERT_TRUE(shift == 0 || target[shift - 1] == 0xee);
    }
  }
}

}  // namespace
}  // namespace binder_host::transport
