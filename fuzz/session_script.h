// The input layout of the session fuzzers: how the fuzzer's side of a session greets the runtime,
// then one operation after another until the input ends. ScriptWriter (used by the seed writer)
// and the fuzzers' readers take the layout from here only.
//
//   input     := connect hello op*
//   connect   := ConnectKind               a socket pair, or a server on a socket path
//   hello     := HelloKind [extra]         kHelloGarbage: [length][bytes]
//   op        := PeerOp args | ClientOp args (session_client_fuzzer: op byte >= kFirstClientOp)
//   data      := [length][bytes]           at most 255 bytes
//   target    := [selector]                < kRawSelector: the n-th id the runtime gave (mod the
//                                          count; id 1 when none); else [u32] as is
//   objects   := [ObjectChoice]
//   answer    := AnswerKind args           how the fuzzer answers a transaction the runtime sends
//
// Past the end of the input every byte reads as 0: calls get kAnswerEcho, kHelloPlain and so on,
// so an input that stops early still ends the session normally.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/frame.h"

namespace ztchip_fuzz::session {

// How the two sides meet. session_server_fuzzer: ABinderHost_serveSocketPair, or a server of
// ABinderHost_serve that the fuzzer connects to. session_client_fuzzer: ABinderHost_joinSocketPair
// (the client offers its own root), or ABinderHost_connect to a socket the fuzzer listens on.
enum ConnectKind : uint8_t { kSocketPair, kUnixPath, kConnectKinds };

enum HelloKind : uint8_t {
  kHelloPlain,                   // a hello without a root, as a client sends it
  kHelloWithCredentials,         // likewise, with SCM_CREDENTIALS
  kHelloWithRoot,                // a hello with the fuzzer's root object
  kHelloWithRootAndCredentials,  // likewise, with SCM_CREDENTIALS
  kHelloWrongVersion,
  kHelloRefused,     // the refusal a full server sends
  kHelloBadObjects,  // a receiver object, or two objects
  kHelloNotAHello,   // a transaction before any hello
  kHelloGarbage,     // [length][bytes] as they are
  kHelloNone,        // the fuzzer closes at once
  kHelloKinds,
};

// What the fuzzer's side does; both targets take these.
enum PeerOp : uint8_t {
  kOpenChannel,   // [ChannelOffer]: a channel for the fuzzer's calls, offered in a kChannel frame
  kCall,          // [channel][target][code][objects] data: two-way, then answers until the reply
  kOneway,        // [target][code][objects] data: one-way on the primary
  kRelease,       // [count] ([id selector][ReleaseCount])*: releases of the runtime's objects
  kOnewayDone,    // [OnewayCredit]: reports the runtime's one-way frames as run
  kGarbage,       // [where] data: bytes as they are, on the primary or a channel
  kRawFrame,      // [where][kind][fdCount][u32 flags][u32 code] target data: a header by hand
  kCloseChannel,  // [channel]: the fuzzer closes one of its channels
  kPeerOps,
};

// Operations of session_client_fuzzer's client (the runtime), run on a calling thread.
enum ClientOp : uint8_t {
  kFirstClientOp = 0x80,
  kClientTransact = kFirstClientOp,  // [binder][code][ClientArg] data: a two-way transaction
  kClientOneway,                     // [binder][code][ClientArg] data: a one-way transaction
  kClientPing,                       // [binder]
  kClientDump,                       // [binder][args count]
  kClientAssociate,                  // [binder]
  kClientLinkToDeath,                // [binder]
  kClientDrop,                       // [binder]: lets go of a binder it holds
  kClientDisconnect,                 // ends the session from the client's side
  kClientOpsEnd,
};

// An op byte from kFirstClientOp on is the client's: the operation it names, wrapped onto those
// there are.
inline ClientOp clientOpOf(uint8_t op) {
  return static_cast<ClientOp>(kFirstClientOp +
                               (op - kFirstClientOp) % (kClientOpsEnd - kFirstClientOp));
}

// Which channel an op sends on: the primary, or one of the fuzzer's own channels.
constexpr uint8_t kOnPrimary = 0xff;

enum ChannelOffer : uint8_t {
  kOfferSocket,     // a socket pair's end: the only right one
  kOfferNoFd,       // the frame without its descriptor
  kOfferPipe,       // a descriptor that is no socket
  kOfferTwoSockets  // two descriptors with one frame
};

// The codes a call or one-way transaction uses (the probe's methods first; see session_probe.h).
enum CodeChoice : uint8_t {
  kCodeEcho,
  kCodeGiveBinder,
  kCodeKeep,
  kCodeCallBack,
  kCodeCallBackOneway,
  kCodePingBack,
  kCodePing,        // the transport's ping
  kCodeDump,        // with a descriptor passed beside it (two-way only)
  kCodeDescriptor,  // the transport's descriptor request
  kCodeRaw,         // [u32] as is, without an interface token
  kCodeChoices,
};

// Binders placed in a parcel the fuzzer sends: none, a new object of the fuzzer's, one of the
// runtime's handed back, both, or one the runtime never gave.
enum ObjectChoice : uint8_t {
  kNoObject,
  kOwnObject,
  kTheirObject,
  kBothObjects,
  kForgedObject,  // a receiver object the runtime never sent
  kBadOffset,     // an object whose slot lies outside the data
  kObjectChoices,
};

enum ReleaseCount : uint8_t {
  kReleaseExact,  // what the fuzzer received and returned: a release as the runtime would send it
  kReleaseTooMany,
  kReleaseZero,
  kReleaseUnknownId,
  kReleaseCounts,
};

enum OnewayCredit : uint8_t { kCreditExact, kCreditTooMuch, kCreditHalf, kOnewayCredits };

enum AnswerKind : uint8_t {
  kAnswerEcho,        // OK with the request's own data and no objects
  kAnswerStatus,      // [u8 status selector]: a failed call
  kAnswerBinder,      // [objects]: OK with binders of the fuzzer's or the runtime's
  kAnswerNested,      // [target][code] data, answer*: a call back first, then the answer
  kAnswerDescriptor,  // OK with the probe's descriptor (what associateClass asks)
  kAnswerGarbage,     // data as bytes on the channel
  kAnswerClose,       // closes the channel instead
  kAnswerWrongKind,   // a frame of another kind (a hello) on the channel
  kAnswerData,        // data as the reply's parcel
  kAnswerKinds,
};

// A ClientOp's binder: the peer's root (0), or one the client got in a reply.
// ClientArg: whether the request carries the client's own probe binder (bit 0).

constexpr uint8_t kRawSelector = 0xf0;

// Appends inputs of this layout; the seed writer's only way to write them.
class ScriptWriter {
 public:
  explicit ScriptWriter(HelloKind hello, ConnectKind connect = kSocketPair) {
    bytes_.push_back(connect);
    bytes_.push_back(hello);
  }

  ScriptWriter& byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  ScriptWriter& u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  ScriptWriter& data(const std::vector<uint8_t>& d) {
    bytes_.push_back(static_cast<uint8_t>(d.size() > 255 ? 255 : d.size()));
    bytes_.insert(bytes_.end(), d.begin(), d.begin() + (d.size() > 255 ? 255 : d.size()));
    return *this;
  }

  ScriptWriter& openChannel(ChannelOffer offer = kOfferSocket) {
    return byte(kOpenChannel).byte(offer);
  }
  ScriptWriter& call(uint8_t channel, uint8_t target, CodeChoice code, ObjectChoice objects,
                     const std::vector<uint8_t>& d) {
    return byte(kCall).byte(channel).byte(target).byte(code).byte(objects).data(d);
  }
  ScriptWriter& oneway(uint8_t target, CodeChoice code, ObjectChoice objects,
                       const std::vector<uint8_t>& d) {
    return byte(kOneway).byte(target).byte(code).byte(objects).data(d);
  }
  ScriptWriter& release(uint8_t id, ReleaseCount count) {
    return byte(kRelease).byte(1).byte(id).byte(count);
  }
  ScriptWriter& onewayDone(OnewayCredit credit) { return byte(kOnewayDone).byte(credit); }
  ScriptWriter& garbage(uint8_t where, const std::vector<uint8_t>& d) {
    return byte(kGarbage).byte(where).data(d);
  }
  // A whole frame made by a builder, sent as bytes.
  ScriptWriter& frame(uint8_t where, const binder_host::transport::FrameHeader& header,
                      const void* body = nullptr,
                      const binder_host::transport::WireObject* objects = nullptr) {
    return garbage(where, binder_host::transport::encodeFrame(header, body, objects));
  }
  ScriptWriter& closeChannel(uint8_t channel) { return byte(kCloseChannel).byte(channel); }
  ScriptWriter& answer(AnswerKind kind) { return byte(kind); }
  ScriptWriter& client(ClientOp op, uint8_t binder = 0) { return byte(op).byte(binder); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ztchip_fuzz::session
