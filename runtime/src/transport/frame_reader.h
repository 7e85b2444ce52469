// Reads checked frames from a stream, one at a time: the header first, so that a body is never
// allocated beyond the limits, then the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_buffer.h"
#include "transport/frame.h"
#include "transport/stream.h"

namespace binder_host::transport {

// Thread: one thread at a time; a frame stays valid until the next call of next().
class FrameReader {
 public:
  enum class Result {
    kFrame,
    kEof,        // the peer closed (or the stream was shut down)
    kError,      // the stream failed
    kTimedOut,   // only with a deadline; the stream is left mid-frame
    kMalformed,  // the bytes are not a valid frame; the stream cannot be trusted further
  };

  explicit FrameReader(size_t initialCapacity) : initialCapacity_(initialCapacity) {}

  // Blocks until one whole frame has arrived or the deadline passes. With `body`, the frame's
  // body (data, then objects) is read into it, straight from the stream past what was already
  // buffered, and `frame->data` points there: the caller can take the bytes as they are (a
  // parcel's data) instead of copying them. `body` is resized to the body and keeps its room.
  Result next(Stream& stream, Frame* frame, DecodeError* why = nullptr,
              Deadline deadline = Deadline::never(), ByteBuffer* body = nullptr);

  // Descriptors that arrived with the frames, in order. Invalid when none is waiting.
  UniqueFd takeFd();
  size_t pendingFds() const { return ancillary_.fds.size(); }
  // The credentials that came with the most recent bytes, if any.
  const PeerCredentials& credentials() const { return ancillary_.credentials; }
  // Whether bytes of a next frame have arrived already.
  bool hasBufferedBytes() const { return end_ - begin_ > lastFrameSize_; }

 private:
  // Reads until `need` bytes are buffered; with `exactly`, no byte past them.
  Result fill(Stream& stream, size_t need, Deadline deadline, bool exactly = false);
  Result readBody(Stream& stream, const FrameHeader& header, ByteBuffer* body, Deadline deadline);

  const size_t initialCapacity_;
  ByteBuffer buffer_;
  size_t begin_ = 0;  // first unconsumed byte
  size_t end_ = 0;    // one past the last received byte
  size_t lastFrameSize_ = 0;
  Ancillary ancillary_;
  bool broken_ = false;
  // The last body was large: the next header is read alone, so that its body (likely large too)
  // is read straight into place rather than partly into the buffer and then copied.
  bool headerAlone_ = false;
};

}  // namespace binder_host::transport
