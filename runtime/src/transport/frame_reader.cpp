// The frame reader.
#include "transport/frame_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "copy_bytes.h"

namespace binder_host::transport {

UniqueFd FrameReader::takeFd() {
  if (ancillary_.fds.empty()) return UniqueFd();
  UniqueFd fd = std::move(ancillary_.fds.front());
  ancillary_.fds.pop_front();
  return fd;
}

namespace {

// A body this large costs more to copy out of the buffer than one more read of the stream.
constexpr size_t kLargeBody = 32u << 10;

// What a read that did not succeed means for the frame being read.
FrameReader::Result failedRead(IoResult result) {
  switch (result) {
    case IoResult::kClosed:
      return FrameReader::Result::kEof;
    case IoResult::kTimedOut:
      return FrameReader::Result::kTimedOut;
    case IoResult::kBadAncillary:
      return FrameReader::Result::kMalformed;
    case IoResult::kOk:
    case IoResult::kError:
      break;
  }
  return FrameReader::Result::kError;
}

}  // namespace

FrameReader::Result FrameReader::fill(Stream& stream, size_t need, Deadline deadline,
                                      bool exactly) {
  while (end_ - begin_ < need) {
    const size_t room = exactly ? begin_ + need - end_ : buffer_.size() - end_;
    size_t got = 0;
    const IoResult r = stream.read(buffer_.data() + end_, room, &got, &ancillary_, deadline);
    if (r != IoResult::kOk) return failedRead(r);
    end_ += got;
  }
  return Result::kFrame;
}

// The header at begin_ has been checked; begin_ moves past it and past the body.
FrameReader::Result FrameReader::readBody(Stream& stream, const FrameHeader& header,
                                          ByteBuffer* body, Deadline deadline) {
  const size_t size = bodySize(header);
  try {
    body->resize(size);
  } catch (const std::bad_alloc&) {
    return Result::kError;
  }
  begin_ += sizeof header;
  const size_t buffered = std::min(end_ - begin_, size);
  if (buffered != 0) copyBytes(body->data(), buffer_.data() + begin_, buffered);
  begin_ += buffered;
  for (size_t have = buffered; have < size;) {
    size_t got = 0;
    const IoResult r = stream.read(body->data() + have, size - have, &got, &ancillary_, deadline);
    if (r != IoResult::kOk) return failedRead(r);
    have += got;
  }
  return Result::kFrame;
}

FrameReader::Result FrameReader::next(Stream& stream, Frame* frame, DecodeError* why,
                                      Deadline deadline, ByteBuffer* body) {
  if (why != nullptr) *why = DecodeError::kNone;
  if (broken_) return Result::kMalformed;
  begin_ += lastFrameSize_;
  lastFrameSize_ = 0;
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // A large frame's buffer is not kept for the life of the stream.
    if (buffer_.size() > 4 * initialCapacity_ && buffer_.size() > (256u << 10)) {
      ByteBuffer().swap(buffer_);
    }
  }
  if (buffer_.size() < initialCapacity_) buffer_.resize(initialCapacity_);

  auto ensure = [&](size_t need, bool exactly) {
    if (buffer_.size() - begin_ < need) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (buffer_.size() < need) buffer_.resize(need);
    }
    return fill(stream, need, deadline, exactly);
  };

  if (Result r = ensure(sizeof(FrameHeader), body != nullptr && headerAlone_);
      r != Result::kFrame) {
    if (r == Result::kMalformed) broken_ = true;
    return r;
  }
  FrameHeader header;
  std::memcpy(&header, buffer_.data() + begin_, sizeof header);
  if (DecodeError e = checkHeader(header); e != DecodeError::kNone) {
    if (why != nullptr) *why = e;
    broken_ = true;
    return Result::kMalformed;
  }
  if (body != nullptr) {
    // Part of the frame is consumed whatever happens: the stream cannot be read further.
    if (Result r = readBody(stream, header, body, deadline); r != Result::kFrame) {
      broken_ = true;
      return r;
    }
    headerAlone_ = bodySize(header) >= kLargeBody;
    if (DecodeError e = decodeBody(header, body->data(), frame); e != DecodeError::kNone) {
      if (why != nullptr) *why = e;
      broken_ = true;
      return Result::kMalformed;
    }
    return Result::kFrame;
  }
  // checkHeader bounds the body, so this never grows past the largest legal frame.
  const size_t total = frameSize(header);
  if (Result r = ensure(total, false); r != Result::kFrame) {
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
