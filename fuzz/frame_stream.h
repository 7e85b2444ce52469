// The transport's frames as a peer would feed them: the input is the byte stream on the socket
// (after one byte that sizes the reader's initial buffer). It is decoded twice, frame after frame:
// from memory with decodeFrame, and through a FrameReader reading a real socket that holds the
// stream, as a session reads its peer. Every accepted frame must lie within the stream and the
// limits, and both paths must yield the same frames and end the same way.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fuzz_expect.h"
#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/unix_link.h"

namespace ztchip_fuzz {
namespace frame_stream {

using namespace ::binder_host::transport;

// Fuzz inputs stay far below this; a longer stream could fill the socket's buffer, which this
// single thread writes before it reads.
constexpr size_t kMaxStream = 64 * 1024;

struct DecodedFrame {
  FrameHeader header;
  std::vector<uint8_t> data;
  std::vector<WireObject> objects;
  std::vector<WireRelease> releases;
};

template <class T>
inline bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool operator==(const DecodedFrame& a, const DecodedFrame& b) {
  return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.data == b.data &&
         sameBytes(a.objects, b.objects) && sameBytes(a.releases, b.releases);
}

inline DecodedFrame copyOf(const Frame& frame) {
  return {frame.header, std::vector<uint8_t>(frame.data, frame.data + frame.header.dataSize),
          frame.objects, frame.releases};
}

inline void expectWithinLimits(const Frame& frame) {
  const FrameHeader& h = frame.header;
  FUZZ_EXPECT(h.magic == kFrameMagic && h.reserved == 0);
  FUZZ_EXPECT(h.dataSize <= kMaxDataSize && h.objectCount <= kMaxObjects);
  FUZZ_EXPECT(frame.objects.size() == (h.kind == kRelease ? 0 : h.objectCount));
  for (const WireObject& o : frame.objects) {
    FUZZ_EXPECT(o.id != 0 && (o.kind == kSenderObject || o.kind == kReceiverObject));
    if (h.kind != kHello) {
      FUZZ_EXPECT(o.offset <= h.dataSize && h.dataSize - o.offset >= kBinderSlotSize);
    }
  }
  if (h.kind == kRelease) {
    FUZZ_EXPECT(frame.releases.size() * sizeof(WireRelease) == h.dataSize);
    for (const WireRelease& r : frame.releases) FUZZ_EXPECT(r.id != 0 && r.count != 0);
  } else {
    FUZZ_EXPECT(frame.releases.empty());
  }
}

// Decodes from memory; returns how the stream ended (kNone: at a frame boundary).
inline DecodeError decodeAll(const uint8_t* bytes, size_t size, std::vector<DecodedFrame>* frames) {
  size_t offset = 0;
  Frame frame;
  while (offset < size) {
    size_t consumed = 0;
    const DecodeError error = decodeFrame(bytes + offset, size - offset, &frame, &consumed);
    if (error != DecodeError::kNone) return error;
    FUZZ_EXPECT(consumed == sizeof(FrameHeader) + bodySize(frame.header));
    FUZZ_EXPECT(consumed <= size - offset);
    FUZZ_EXPECT(frame.data == bytes + offset + sizeof(FrameHeader));
    expectWithinLimits(frame);
    frames->push_back(copyOf(frame));
    offset += consumed;
  }
  return DecodeError::kNone;
}

inline bool writeWhole(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline void readAll(size_t capacity, const uint8_t* bytes, size_t size,
                    const std::vector<DecodedFrame>& expected, DecodeError expectedEnd) {
  int fds[2];
  FUZZ_EXPECT(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  UnixStream reading{UniqueFd(fds[0])};
  UniqueFd writing(fds[1]);
  if (!writeWhole(writing.get(), bytes, size)) return;  // more than the socket buffers
  writing.reset();

  FrameReader reader(capacity);
  Frame frame;
  size_t index = 0;
  while (true) {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = reader.next(reading, &frame, &why);
    if (result != FrameReader::Result::kFrame) {
      FUZZ_EXPECT(index == expected.size());
      if (expectedEnd == DecodeError::kNone || expectedEnd == DecodeError::kTruncated) {
        FUZZ_EXPECT(result == FrameReader::Result::kEof);
      } else {
        FUZZ_EXPECT(result == FrameReader::Result::kMalformed && why == expectedEnd);
        FUZZ_EXPECT(reader.next(reading, &frame) == FrameReader::Result::kMalformed);
      }
      FUZZ_EXPECT(reader.pendingFds() == 0);
      return;
    }
    FUZZ_EXPECT(index < expected.size());
    expectWithinLimits(frame);
    FUZZ_EXPECT(copyOf(frame) == expected[index]);
    ++index;
  }
}

}  // namespace frame_stream

inline void fuzzFrameStream(const uint8_t* data, size_t size) {
  using namespace frame_stream;
  if (size == 0 || size - 1 > kMaxStream) return;
  const size_t capacity = size_t{1} << (data[0] % 13);
  std::vector<DecodedFrame> frames;
  const DecodeError end = decodeAll(data + 1, size - 1, &frames);
  readAll(capacity, data + 1, size - 1, frames, end);
}

}  // namespace ztchip_fuzz
