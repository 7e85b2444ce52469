// One stream of a session for two-way calls, with what reading and answering on it keeps.
#pragma once

#include <memory>

#include "byte_buffer.h"
#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/reply_spin.h"
#include "transport/stream.h"

namespace binder_host::transport {

// Used by one thread at a time: the caller that took it from its pool (channel_pool.h), or the
// thread serving it (served_channels.h).
struct Channel {
  explicit Channel(std::unique_ptr<Stream> s) : stream(std::move(s)) {}
  std::unique_ptr<Stream> stream;
  FrameReader reader{4096};
  Frame frame;
  ByteBuffer body;  // the body of `frame`, until a parcel takes it
  ReplySpin replySpin;
  bool broken = false;  // left mid-frame (a call timed out on it): never used again
};

}  // namespace binder_host::transport
