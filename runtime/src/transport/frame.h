// Wire frames of the host transport: the one place that builds and decodes them. Both are pure
// functions of their inputs (no sockets, no runtime state), so that tests, seeds and fuzzers make
// frames exactly as the session does and can feed the decoder anything a peer could send;
// everything the decoder accepts is within the limits of binder_host/transport.h.
#pragma once

#include <binder_host/transport.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace binder_host::transport {

// Every frame is a FrameHeader, then `dataSize` parcel bytes, then `objectCount` WireObjects.
// Both ends run on one host, so fields are in the host's byte order.
struct FrameHeader {
  uint32_t magic;
  uint8_t kind;
  uint8_t fdCount;  // descriptors that travel with this frame (SCM_RIGHTS): 0 or 1
  uint16_t reserved;
  uint32_t code;  // transaction code; status of a reply; protocol version of a hello
  uint32_t flags;
  uint32_t dataSize;
  uint32_t objectCount;
  uint64_t target;  // receiver's id of the object a transaction is for
};
static_assert(sizeof(FrameHeader) == 32, "wire layout");

// A binder in a frame's parcel, at `offset` of the data.
struct WireObject {
  uint32_t offset;
  uint32_t kind;  // ObjectKind
  uint64_t id;    // the owner's id of the object
};
static_assert(sizeof(WireObject) == 16, "wire layout");

// One entry of a kRelease frame's data: the peer dropped its handle after receiving it `count`
// times and sending it back `returned` times. A reply that carries a handle back travels on a
// channel and may arrive after the release, so the owner keeps the object until it has seen as
// many returns as announced.
struct WireRelease {
  uint64_t id;
  uint32_t count;
  uint32_t returned;
};
static_assert(sizeof(WireRelease) == 16, "wire layout");

constexpr uint32_t kFrameMagic = 0x5a544231;  // "ZTB1"
constexpr uint32_t kProtocolVersion = ABINDER_HOST_PROTOCOL_VERSION;

enum FrameKind : uint8_t {
  kHello = 1,        // first frame each way; root binder (0 or 1 object); SCM_CREDENTIALS
  kTransaction = 2,  // one-way on the primary socket, two-way on a channel
  kReply = 3,        // on a channel; `code` is the status
  kRelease = 4,      // primary only; data is WireRelease[]
  kChannel = 5,      // primary only; carries one socket for two-way calls of the sender
  kOnewayDone = 6,   // primary only; `code` bytes of the receiver's one-way frames have run
  // Links that cannot pass descriptors (TCP): every connection the client opens starts with a
  // join, which names the session it belongs to (see kJoin* flags); the server asks for
  // connections of its own with kChannelRequest, and both sides prove they live with kKeepalive.
  kJoin = 7,            // first frame of a connection; data: the session token (none for a new one)
  kChannelRequest = 8,  // primary only, server to client: open a connection for the server's calls
  kKeepalive = 9,       // primary only; a question (flags 0), answered at once with flags 1
};

enum ObjectKind : uint32_t {
  kSenderObject = 1,    // a binder of the sender: the receiver holds a remote handle to it
  kReceiverObject = 2,  // a handle the sender held to an object of the receiver
};

// Flags of a kHello frame.
constexpr uint32_t kHelloRefused = 0x1;  // the server has no room for another session

// A server's hello over a link without descriptors carries, as its data, a random token that
// the client's later connections of the session present in their kJoin frames.
constexpr size_t kSessionTokenSize = 16;

// A refused hello may carry, as its data, why: an ABinderHost_Refusal, then zeros. It is as long
// as a token, so that a peer that takes any hello's data for a token still reads it whole.
struct RefusalNote {
  uint32_t refusal;
  uint8_t zero[kSessionTokenSize - sizeof(uint32_t)];
};
static_assert(sizeof(RefusalNote) == kSessionTokenSize, "wire layout");

// What a kJoin frame's connection is for (its `flags`).
enum JoinUse : uint32_t {
  kJoinNewSession = 0,   // the primary of a new session; no token
  kJoinClientCalls = 1,  // a channel for the client's two-way calls, served by the server
  kJoinServerCalls = 2,  // a channel for the server's two-way calls, asked for by kChannelRequest
};

// Bytes that a binder occupies in parcel data at its object's offset: a tag and a table index.
constexpr uint32_t kBinderSlotSize = 8;

constexpr uint32_t kMaxDataSize = ABINDER_HOST_MAX_TRANSACTION_SIZE;
constexpr uint32_t kMaxObjects = ABINDER_HOST_MAX_OBJECTS_PER_TRANSACTION;
constexpr size_t kMaxBodySize = size_t{kMaxDataSize} + size_t{kMaxObjects} * sizeof(WireObject);

enum class DecodeError {
  kNone,
  kTruncated,  // fewer bytes than the header announces
  kBadMagic,
  kBadKind,
  kBadHeader,   // a reserved field, fd count or flag that the kind does not allow
  kTooLarge,    // data or object count beyond the limits
  kBadObject,   // an object slot outside the data, an unknown object kind, or id 0
  kBadRelease,  // a release list that is not whole entries, or a count or id of 0
};

// ---- Building ---------------------------------------------------------------------------------
// One builder per kind: every frame the transport sends starts with one of these headers.

FrameHeader helloHeader(bool withRoot, bool withToken = false);
// Without a note; encodeRefusedHello gives the whole frame with one.
FrameHeader refusedHelloHeader();
FrameHeader transactionHeader(uint64_t target, uint32_t code, uint32_t flags, size_t dataSize,
                              size_t objectCount, bool withFd);
// A failed call (status != 0) carries its status only: pass no data and no objects.
FrameHeader replyHeader(int32_t status, size_t dataSize, size_t objectCount);
FrameHeader releaseHeader(size_t releaseCount);
FrameHeader channelHeader();
FrameHeader onewayDoneHeader(uint32_t bytes);
// The token is the frame's data: kSessionTokenSize bytes, except for kJoinNewSession (none).
FrameHeader joinHeader(JoinUse use);
FrameHeader channelRequestHeader();
// Each side asks as often as its own death detection needs, so neither depends on the other's.
FrameHeader keepaliveHeader(bool answer);
constexpr uint32_t kKeepaliveAnswer = 0x1;

// The frame as three buffers for a gathered write: header, data, objects.
struct FrameParts {
  FrameParts(const FrameHeader& h, const void* data, const WireObject* objects)
      : header(h),
        iov{{&header, sizeof header},
            {const_cast<void*>(data), h.dataSize},
            {const_cast<WireObject*>(objects), h.objectCount * sizeof(WireObject)}} {}
  FrameParts(const FrameParts&) = delete;
  FrameParts& operator=(const FrameParts&) = delete;
  FrameHeader header;
  iovec iov[3];
};

// Appends the whole frame to `out` (used by write queues, tests and seeds).
void appendFrame(std::vector<uint8_t>* out, const FrameHeader& header, const void* data,
                 const WireObject* objects);
std::vector<uint8_t> encodeFrame(const FrameHeader& header, const void* data = nullptr,
                                 const WireObject* objects = nullptr);
// A kRelease frame of `releases`.
std::vector<uint8_t> encodeRelease(const std::vector<WireRelease>& releases);
// A refused hello whose note says `refusal` (an ABinderHost_Refusal).
std::vector<uint8_t> encodeRefusedHello(uint32_t refusal);

// ---- Decoding ---------------------------------------------------------------------------------

// Checks a header on its own: what can be known before reading the body, so the body is never
// allocated beyond the limits.
DecodeError checkHeader(const FrameHeader& header);

// Bytes of the body that follows a header accepted by checkHeader.
inline size_t bodySize(const FrameHeader& header) {
  return size_t{header.dataSize} + size_t{header.objectCount} * sizeof(WireObject);
}
// Bytes on the wire of a frame with this header.
inline size_t frameSize(const FrameHeader& header) {
  return sizeof header + bodySize(header);
}
constexpr size_t kMaxFrameSize = sizeof(FrameHeader) + kMaxBodySize;

// A decoded frame; `data` points into the bytes given to decodeFrame/decodeBody.
struct Frame {
  FrameHeader header{};
  const uint8_t* data = nullptr;
  std::vector<WireObject> objects;
  std::vector<WireRelease> releases;
};

// Decodes the body of a frame whose header passed checkHeader; `body` holds bodySize(header)
// bytes.
DecodeError decodeBody(const FrameHeader& header, const uint8_t* body, Frame* out);

// Decodes one whole frame from the start of `bytes`; `*consumed` is the frame's length.
DecodeError decodeFrame(const uint8_t* bytes, size_t size, Frame* out, size_t* consumed);

const char* decodeErrorName(DecodeError error);

// The refusal in a decoded refused hello's note; 0 when it carries none.
uint32_t refusalOf(const Frame& hello);

}  // namespace binder_host::transport
