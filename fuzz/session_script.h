// The input layout of the session fuzzers that script a hostile peer (session_peer.h): how the
// peer greets the runtime, then one operation after another until the input ends. The greeting
// is the link's (below for Unix sockets, session_tcp_client_script.h for a TCP server); the
// operations and answers are the same whichever way the peer reaches the runtime. The writers
// (used by the seed writer) and the fuzzers' readers take the layout from here only.
//
//   input     := connect hello op*         (Unix; TCP: session_tcp_client_script.h)
//   connect   := ConnectKind               a socket pair, or a server on a socket path
//   hello     := HelloKind [extra]         kHelloGarbage: data
//   op        := PeerOp args | ClientOp args (the client fuzzers: op byte >= kFirstClientOp)
//   data      := [length][bytes]           at most 255 bytes
//   channel   := [selector]                one of the fuzzer's channels, then the runtime's
//   where     := [selector]                kOnPrimary, else a channel as above (the primary
//                                          when there is none)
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

// What the fuzzer's side does, whichever way it reaches the runtime. The names carry "Op" so
// that none of them reads as the frame kind of the same name.
enum PeerOp : uint8_t {
  kOpNewChannel,     // a channel for the fuzzer's calls, the link's way: over Unix [ChannelOffer]
                     // in a kChannel frame; over TCP asked of the client (kChannelRequest)
  kOpCall,           // [channel][target][code][objects] data: two-way on one of the fuzzer's
                     // channels, then answers until the reply
  kOpOneway,         // [target][code][objects] data: one-way on the primary
  kOpRelease,        // [count] ([id selector][ReleaseCount])*: releases of the runtime's objects
  kOpOnewayDone,     // [OnewayCredit]: reports the runtime's one-way frames as run
  kOpGarbage,        // where data: bytes as they are
  kOpRawFrame,       // where [kind][fdCount][u32 flags][u32 code] target data: a header by hand
  kOpCloseChannel,   // channel: the fuzzer closes it
  kOpKeepalive,      // [flags]: a keepalive question (0), an answer (1), or bad flags
  kOpClosePrimary,   // closes the primary: the session ends under the runtime
  kOpStall,          // answers nothing until the runtime gives the peer up as dead (a link with
                     // a short death detection; elsewhere nothing)
  kOpStopListening,  // closes the port the runtime's connections come to (TCP; else nothing)
  kPeerOps,
};

// Operations of the client fuzzers' client (the runtime), run on a calling thread. Each reads
// [binder][code], the transactions then [ClientArg] data.
enum ClientOp : uint8_t {
  kFirstClientOp = 0x80,
  kClientTransact = kFirstClientOp,  // a two-way transaction of FIRST_CALL_TRANSACTION + code
  kClientOneway,                     // a one-way transaction
  kClientPing,
  kClientDump,  // with code % 4 arguments
  kClientAssociate,
  kClientLinkToDeath,
  kClientDrop,        // lets go of a binder it holds
  kClientDisconnect,  // ends the session from the client's side
  kClientOpsEnd,
};

// An op byte from kFirstClientOp on is the client's: the operation it names, wrapped onto those
// there are.
inline ClientOp clientOpOf(uint8_t op) {
  return static_cast<ClientOp>(kFirstClientOp +
                               (op - kFirstClientOp) % (kClientOpsEnd - kFirstClientOp));
}

// A ClientOp's binder: the peer's root (0), or one the client got in a reply.
// ClientArg: whether the request carries the client's own probe binder (bit 0), a new one
// rather than the root (bit 1).

// A `where` that names the primary.
constexpr uint8_t kOnPrimary = 0xff;

// The codes a call or one-way transaction uses (the probe's methods first; see session_probe.h).
enum CodeChoice : uint8_t {
  kCodeEcho,
  kCodeGiveBinder,
  kCodeKeep,
  kCodeCallBack,
  kCodeCallBackOneway,
  kCodePingBack,
  kCodePing,        // the runtime's ping
  kCodeDump,        // with a descriptor passed beside it (two-way, on a link that passes them)
  kCodeDescriptor,  // the runtime's descriptor query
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
  kAnswerNested,      // target [code] data, answer*: a call back first, then the answer
  kAnswerDescriptor,  // OK with the probe's descriptor (what associateClass asks)
  kAnswerGarbage,     // data as bytes on the channel
  kAnswerClose,       // closes the channel instead
  kAnswerWrongKind,   // a frame of another kind (a hello) on the channel
  kAnswerData,        // data as the reply's parcel
  kAnswerKinds,
};

constexpr uint8_t kRawSelector = 0xf0;

// ---- Unix sockets ------------------------------------------------------------------------------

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
  kHelloRefusal,     // the refusal a full server sends
  kHelloBadObjects,  // a receiver object, or two objects
  kHelloNotAHello,   // a transaction before any hello
  kHelloGarbage,     // data as it is
  kHelloNone,        // the fuzzer closes at once
  kHelloKinds,
};

enum ChannelOffer : uint8_t {
  kOfferSocket,     // a socket pair's end: the only right one
  kOfferNoFd,       // the frame without its descriptor
  kOfferPipe,       // a descriptor that is no socket
  kOfferTwoSockets  // two descriptors with one frame
};

// ---- Writers -----------------------------------------------------------------------------------

// What every layout's writer appends: bytes, and the operations and answers of the peer and the
// client. `Self` is the writer of one layout, which adds its greeting and its own steps.
template <class Self>
class PeerScriptWriter {
 public:
  Self& byte(uint8_t b) {
    bytes_.push_back(b);
    return self();
  }
  Self& u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return self();
  }
  Self& data(const std::vector<uint8_t>& d) {
    const size_t size = d.size() > 255 ? 255 : d.size();
    bytes_.push_back(static_cast<uint8_t>(size));
    bytes_.insert(bytes_.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size));
    return self();
  }

  Self& call(uint8_t channel, uint8_t target, CodeChoice code, ObjectChoice objects,
             const std::vector<uint8_t>& d) {
    return byte(kOpCall).byte(channel).byte(target).byte(code).byte(objects).data(d);
  }
  Self& oneway(uint8_t target, CodeChoice code, ObjectChoice objects,
               const std::vector<uint8_t>& d) {
    return byte(kOpOneway).byte(target).byte(code).byte(objects).data(d);
  }
  Self& release(uint8_t id, ReleaseCount count) {
    return byte(kOpRelease).byte(1).byte(id).byte(count);
  }
  Self& onewayDone(OnewayCredit credit) { return byte(kOpOnewayDone).byte(credit); }
  Self& garbage(uint8_t where, const std::vector<uint8_t>& d) {
    return byte(kOpGarbage).byte(where).data(d);
  }
  // A whole frame made by a builder, sent as bytes.
  Self& frame(uint8_t where, const binder_host::transport::FrameHeader& header,
              const void* body = nullptr,
              const binder_host::transport::WireObject* objects = nullptr) {
    return garbage(where, binder_host::transport::encodeFrame(header, body, objects));
  }
  Self& closeChannel(uint8_t channel) { return byte(kOpCloseChannel).byte(channel); }
  Self& keepalive(uint8_t flags) { return byte(kOpKeepalive).byte(flags); }
  Self& closePrimary() { return byte(kOpClosePrimary); }
  Self& stall() { return byte(kOpStall); }
  Self& stopListening() { return byte(kOpStopListening); }
  Self& answer(AnswerKind kind) { return byte(kind); }

  // The client's operations (the client fuzzers).
  Self& transact(uint8_t binder, uint8_t code, uint8_t arg, const std::vector<uint8_t>& d) {
    return byte(kClientTransact).byte(binder).byte(code).byte(arg).data(d);
  }
  Self& clientOneway(uint8_t binder, uint8_t code, uint8_t arg, const std::vector<uint8_t>& d) {
    return byte(kClientOneway).byte(binder).byte(code).byte(arg).data(d);
  }
  Self& client(ClientOp op, uint8_t binder = 0, uint8_t code = 0) {
    return byte(op).byte(binder).byte(code);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 protected:
  PeerScriptWriter() = default;

 private:
  Self& self() { return static_cast<Self&>(*this); }
  std::vector<uint8_t> bytes_;
};

// The Unix layout: how the sides meet and the hello, then channels offered in kChannel frames.
class ScriptWriter : public PeerScriptWriter<ScriptWriter> {
 public:
  explicit ScriptWriter(HelloKind hello, ConnectKind connect = kSocketPair) {
    byte(connect).byte(hello);
  }
  ScriptWriter& openChannel(ChannelOffer offer = kOfferSocket) {
    return byte(kOpNewChannel).byte(offer);
  }
};

}  // namespace ztchip_fuzz::session
