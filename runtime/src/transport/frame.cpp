// Building and decoding of transport frames: every frame the session sends comes from a builder
// here, and every check that bytes from a peer must pass before the session acts on them.
#include "transport/frame.h"

#include <cassert>
#include <cstring>

#include "copy_bytes.h"

namespace binder_host::transport {

namespace {

// Turns header fields into checked 32-byte headers, lays whole frames out as bytes, and takes
// received bytes apart again. Builders start from a zeroed header, set what their kind needs and
// pass the result through checkHeader, the same test that received headers face. Decoding runs in
// a fixed order: checkHeader bounds the sizes, bodySize derives the body's length from them, and
// decodeBody then relies on both. Nothing is kept between calls; a decoded Frame copies its
// objects and releases but borrows its data from the caller's bytes.
FrameHeader header(FrameKind kind) {
  FrameHeader h{};
  h.magic = kFrameMagic;
  h.kind = kind;
  return h;
}

// Our own frames must pass our own decoder: a builder that breaks this is a bug here.
FrameHeader checked(const FrameHeader& h) {
  assert(checkHeader(h) == DecodeError::kNone);
  return h;
}

}  // namespace

FrameHeader helloHeader(bool withRoot, bool withToken) {
  FrameHeader h = header(kHello);
  h.code = kProtocolVersion;
  // This only announces the token: the caller passes the 16 bytes themselves as the frame's data
  // when it encodes.
  h.dataSize = withToken ? kSessionTokenSize : 0;
  h.objectCount = withRoot ? 1 : 0;
  return checked(h);
}

FrameHeader refusedHelloHeader() {
  FrameHeader h = helloHeader(false);
  h.flags = kHelloRefused;
  return checked(h);
}

FrameHeader transactionHeader(uint64_t target, uint32_t code, uint32_t flags, size_t dataSize,
                              size_t objectCount, bool withFd) {
  // Callers check the limits first and refuse larger parcels with a status of their own.
  assert(dataSize <= kMaxDataSize && objectCount <= kMaxObjects && target != 0);
  FrameHeader h = header(kTransaction);
  h.fdCount = withFd ? 1 : 0;
  h.code = code;
  h.flags = flags;
  // The narrowing casts keep their values because both sizes are within 32-bit limits by now.
  h.dataSize = static_cast<uint32_t>(dataSize);
  h.objectCount = static_cast<uint32_t>(objectCount);
  h.target = target;
  return checked(h);
}

FrameHeader replyHeader(int32_t status, size_t dataSize, size_t objectCount) {
  assert(dataSize <= kMaxDataSize && objectCount <= kMaxObjects);
  assert(status == 0 || (dataSize == 0 && objectCount == 0));
  FrameHeader h = header(kReply);
  // A negative status travels as its two's complement bits: -32 goes out as 0xFFFFFFE0, and a cast
  // back to int32_t restores it.
  h.code = static_cast<uint32_t>(status);
  h.dataSize = static_cast<uint32_t>(dataSize);
  h.objectCount = static_cast<uint32_t>(objectCount);
  return checked(h);
}

FrameHeader releaseHeader(size_t releaseCount) {
  // Zero is excluded because checkHeader rejects an empty release list. Dividing the limit, rather
  // than multiplying the count, keeps the test itself from overflowing.
  assert(releaseCount != 0 && releaseCount <= kMaxDataSize / sizeof(WireRelease));
  FrameHeader h = header(kRelease);
  h.dataSize = static_cast<uint32_t>(releaseCount * sizeof(WireRelease));
  return checked(h);
}

FrameHeader channelHeader() {
  FrameHeader h = header(kChannel);
  h.fdCount = 1;
  return checked(h);
}

FrameHeader onewayDoneHeader(uint32_t bytes) {
  FrameHeader h = header(kOnewayDone);
  // Must not be 0, since checkHeader refuses a done frame that reports no bytes.
  h.code = bytes;
  return checked(h);
}

FrameHeader joinHeader(JoinUse use) {
  FrameHeader h = header(kJoin);
  h.code = kProtocolVersion;
  h.flags = use;
  h.dataSize = use == kJoinNewSession ? 0 : kSessionTokenSize;
  return checked(h);
}

FrameHeader channelRequestHeader() {
  return checked(header(kChannelRequest));
}

FrameHeader keepaliveHeader(bool answer) {
  FrameHeader h = header(kKeepalive);
  h.flags = answer ? kKeepaliveAnswer : 0;
  return checked(h);
}

// Trusts the header for both lengths, so `data` and `objects` must hold at least what it
// announces. Neither may point into `*out`, whose storage can move when it grows. With 20 data
// bytes and one object the frame adds 32 + 20 + 16 = 68 bytes.
void appendFrame(std::vector<uint8_t>* out, const FrameHeader& h, const void* data,
                 const WireObject* objects) {
  const size_t at = out->size();
  out->resize(at + frameSize(h));
  uint8_t* p = out->data() + at;
  std::memcpy(p, &h, sizeof h);
  p += sizeof h;
  // A frame without data may come with a null pointer, which must not reach a copy even for zero
  // bytes; the objects below are guarded likewise.
  if (h.dataSize != 0) copyBytes(p, data, h.dataSize);
  p += h.dataSize;
  if (h.objectCount != 0) std::memcpy(p, objects, h.objectCount * sizeof(WireObject));
}

std::vector<uint8_t> encodeFrame(const FrameHeader& h, const void* data,
                                 const WireObject* objects) {
  std::vector<uint8_t> bytes;
  appendFrame(&bytes, h, data, objects);
  return bytes;
}

std::vector<uint8_t> encodeRelease(const std::vector<WireRelease>& releases) {
  return encodeFrame(releaseHeader(releases.size()), releases.data());
}

std::vector<uint8_t> encodeRefusedHello(uint32_t refusal) {
  FrameHeader h = refusedHelloHeader();
  h.dataSize = sizeof(RefusalNote);
  // Zeroing the whole note keeps stray stack bytes out of the part after the refusal.
  RefusalNote note{};
  note.refusal = refusal;
  // Checked a second time because the data size changed after refusedHelloHeader checked its own
  // result.
  return encodeFrame(checked(h), &note);
}

uint32_t refusalOf(const Frame& hello) {
  // The flag has to be tested as well as the size: a token is also 16 bytes, and without the flag
  // its first four would be read as a refusal.
  if (hello.header.kind != kHello || (hello.header.flags & kHelloRefused) == 0 ||
      hello.header.dataSize != sizeof(RefusalNote)) {
    return 0;
  }
  RefusalNote note;
  std::memcpy(&note, hello.data, sizeof note);
  return note.refusal;
}

DecodeError checkHeader(const FrameHeader& h) {
  if (h.magic != kFrameMagic) return DecodeError::kBadMagic;
  if (h.reserved != 0) return DecodeError::kBadHeader;
  // Tested before the kind, so these limits hold for every header that passes, and bodySize cannot
  // exceed kMaxBodySize.
  if (h.dataSize > kMaxDataSize || h.objectCount > kMaxObjects) return DecodeError::kTooLarge;
  switch (h.kind) {
    case kHello:
      // The version in `code` is not compared here, so a hello with another version still decodes,
      // unlike a join.
      if (h.fdCount != 0 || h.target != 0 || (h.dataSize != 0 && h.dataSize != kSessionTokenSize) ||
          h.objectCount > 1 || (h.flags & ~kHelloRefused) != 0) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    case kTransaction:
      if (h.fdCount > 1 || h.target == 0) return DecodeError::kBadHeader;
      return DecodeError::kNone;
    case kReply:
      // A failed call carries its status only.
      if (h.fdCount != 0 || h.target != 0 || h.flags != 0 ||
          (h.code != 0 && (h.dataSize != 0 || h.objectCount != 0))) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    case kRelease:
      if (h.fdCount != 0 || h.target != 0 || h.code != 0 || h.flags != 0 || h.objectCount != 0) {
        return DecodeError::kBadHeader;
      }
      // Whole entries only: 48 bytes are three, while 40 leave a remainder of 8 and fail.
      // decodeBody's division and copy depend on this.
      if (h.dataSize == 0 || h.dataSize % sizeof(WireRelease) != 0) {
        return DecodeError::kBadRelease;
      }
      return DecodeError::kNone;
    case kChannel:
      if (h.fdCount != 1 || h.target != 0 || h.code != 0 || h.flags != 0 || h.dataSize != 0 ||
          h.objectCount != 0) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    case kOnewayDone:
      if (h.fdCount != 0 || h.target != 0 || h.code == 0 || h.flags != 0 || h.dataSize != 0 ||
          h.objectCount != 0) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    // The flags of a join are one JoinUse value, not a set of bits: 0 must come without data, 1
    // and 2 with a 16-byte token.
    case kJoin:
      // The version is checked here: a join is read before any hello.
      if (h.fdCount != 0 || h.target != 0 || h.code != kProtocolVersion || h.objectCount != 0 ||
          h.flags > kJoinServerCalls ||
          h.dataSize != (h.flags == kJoinNewSession ? 0 : kSessionTokenSize)) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    case kChannelRequest:
    case kKeepalive:
      // A channel request allows no flags, a keepalive 0 or 1; the comparison suffices because the
      // one flag is the lowest bit.
      if (h.fdCount != 0 || h.target != 0 || h.code != 0 || h.dataSize != 0 || h.objectCount != 0 ||
          h.flags > (h.kind == kKeepalive ? kKeepaliveAnswer : 0)) {
        return DecodeError::kBadHeader;
      }
      return DecodeError::kNone;
    default:
      return DecodeError::kBadKind;
  }
}

// The header must have passed checkHeader, and `body` must outlive the use of `out->data`. On an
// error `*out` is already partly filled and is not to be used.
DecodeError decodeBody(const FrameHeader& h, const uint8_t* body, Frame* out) {
  out->header = h;
  out->data = body;
  // A Frame may be reused, so entries of the previous one must go first.
  out->objects.clear();
  out->releases.clear();

  if (h.kind == kRelease) {
    out->releases.resize(h.dataSize / sizeof(WireRelease));
    std::memcpy(out->releases.data(), body, h.dataSize);
    for (const WireRelease& r : out->releases) {
      if (r.id == 0 || r.count == 0) return DecodeError::kBadRelease;
    }
    return DecodeError::kNone;
  }

  out->objects.resize(h.objectCount);
  if (h.objectCount != 0) {
    // Objects follow data of any length, so they may be unaligned; copying avoids reading them in
    // place.
    std::memcpy(out->objects.data(), body + h.dataSize, h.objectCount * sizeof(WireObject));
  }
  if (h.kind == kHello) {
    for (const WireObject& o : out->objects) {
      // A root binder has no slot in the data, hence offset 0, and it must be the sender's own
      // object.
      if (o.offset != 0 || o.kind != kSenderObject || o.id == 0) return DecodeError::kBadObject;
    }
    return DecodeError::kNone;
  }
  // Each slot lies inside the data. Order and overlap are the sender's parcel's own business:
  // the parcel reader accepts an entry only where its tag and index are found.
  for (const WireObject& o : out->objects) {
    if (o.id == 0 || (o.kind != kSenderObject && o.kind != kReceiverObject)) {
      return DecodeError::kBadObject;
    }
    // Testing the size first keeps the subtraction from wrapping. With 20 data bytes the last
    // allowed offset is 12; with 4, the difference would wrap to a huge limit.
    if (h.dataSize < kBinderSlotSize || o.offset > h.dataSize - kBinderSlotSize) {
      return DecodeError::kBadObject;
    }
  }
  return DecodeError::kNone;
}

// `*consumed` is set on success only. Bytes after the frame are ignored, so a caller can decode
// the next one from there.
DecodeError decodeFrame(const uint8_t* bytes, size_t size, Frame* out, size_t* consumed) {
  FrameHeader h;
  if (size < sizeof h) return DecodeError::kTruncated;
  std::memcpy(&h, bytes, sizeof h);
  if (DecodeError e = checkHeader(h); e != DecodeError::kNone) return e;
  const size_t body = bodySize(h);
  if (size - sizeof h < body) return DecodeError::kTruncated;
  if (DecodeError e = decodeBody(h, bytes + sizeof h, out); e != DecodeError::kNone) return e;
  *consumed = sizeof h + body;
  return DecodeError::kNone;
}

const char* decodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "none";
    case DecodeError::kTruncated:
      return "truncated";
    case DecodeError::kBadMagic:
      return "bad magic";
    case DecodeError::kBadKind:
      return "bad kind";
    case DecodeError::kBadHeader:
      return "bad header";
    case DecodeError::kTooLarge:
      return "too large";
    case DecodeError::kBadObject:
      return "bad object";
    case DecodeError::kBadRelease:
      return "bad release";
  }
  // Reached only by a value outside the enum.
  return "unknown";
}

}  // namespace binder_host::transport
