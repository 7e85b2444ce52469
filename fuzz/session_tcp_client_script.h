// The input layout of session_tcp_client_fuzzer: a hostile plain TCP server to the runtime's
// client. TcpClientScriptWriter (used by the seed writer) and the fuzzer take the layout from here.
//
//   input   := setup hello op*
//   setup   := [TcpClientSetup bits]
//   hello   := ServerHello [extra]     kServerHelloGarbage: data
//   op      := TcpServerOp args | ClientOp args (op byte >= kFirstClientOp; session_script.h)
//   data    := [length][bytes]         at most 255 bytes
//   target  := [selector]              < kRawSelector: the n-th id of the client's objects that
//                                      the server holds (id 1 when none); else [u32] as is
//   accept  := [AcceptKind]            read whenever a connection of the client's arrives
//   answer  := AnswerKind args         (session_script.h) read whenever the client calls
//
// Past the end of the input every byte reads as 0: the server greets with its root, connections
// are served, calls are echoed, so an input that stops early still ends the session normally.
#pragma once

#include <cstdint>
#include <vector>

#include "session_script.h"

namespace ztchip_fuzz::session {

enum TcpClientSetup : uint8_t {
  kSetupShortDeathDetection = 0x1,  // both sides' death detection at kShortDeathDetectionMs
};

// How the server answers the client's join and hello on the primary connection.
enum ServerHello : uint8_t {
  kServerHelloRoot,          // the token and a root object: the only right one
  kServerHelloNoRoot,        // the token, no root: nothing to connect to
  kServerHelloNoToken,       // a root, no token
  kServerHelloShortToken,    // a token one byte short
  kServerHelloReceiverRoot,  // the root as an object of the client's
  kServerHelloRefused,       // the refusal a full server sends
  kServerHelloWrongVersion,
  kServerHelloNotAHello,  // a keepalive where the hello belongs
  kServerHelloGarbage,    // data, then the end of the server's writing
  kServerHelloClose,      // closes instead
  kServerHelloSilent,     // says nothing: the client's connect runs out of time
  kServerHelloNobody,     // nobody listens on the port any more
  kServerHellos,
};

enum TcpServerOp : uint8_t {
  kSrvChannelRequest,  // asks the client for a connection for the server's calls
  kSrvCall,            // [channel][target][CodeChoice] data: two-way on such a connection
  kSrvOneway,          // [target][CodeChoice] data: one-way on the primary
  kSrvRelease,         // [selector][ReleaseCount]: a release of one of the client's objects
  kSrvOnewayDone,      // [OnewayCredit]: reports the client's one-way frames as run
  kSrvKeepalive,       // [flags]: a keepalive question (0), an answer (1), or bad flags
  kSrvGarbage,         // [where] data: bytes on the primary (kOnPrimary) or a connection
  kSrvRawFrame,        // [where][kind][u32 flags][u32 code] target data: a header by hand
  kSrvCloseChannel,    // [channel]: closes one of the client's connections
  kSrvClosePrimary,    // closes the primary: the session ends under the client
  kSrvStall,           // answers nothing until the client gives the server up as dead
  kSrvStopListening,   // closes the port: connections the client opens next are refused
  kSrvOps,
};

// How the server meets a connection the client opens.
enum AcceptKind : uint8_t {
  kAcceptServe,   // reads its join, then serves it
  kAcceptClose,   // closes it unread
  kAcceptSilent,  // takes it and never reads it: the call on it runs out of time
  kAcceptKinds,
};

// Appends inputs of this layout; the seed writer's only way to write them.
class TcpClientScriptWriter {
 public:
  explicit TcpClientScriptWriter(ServerHello hello, uint8_t setup = 0) {
    bytes_.push_back(setup);
    bytes_.push_back(hello);
  }

  TcpClientScriptWriter& byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  TcpClientScriptWriter& u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  TcpClientScriptWriter& data(const std::vector<uint8_t>& d) {
    const size_t size = d.size() > 255 ? 255 : d.size();
    bytes_.push_back(static_cast<uint8_t>(size));
    bytes_.insert(bytes_.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size));
    return *this;
  }

  // A two-way call of the client's on the binder `binder`, carrying its own probe with `arg` 1.
  TcpClientScriptWriter& transact(uint8_t binder, uint8_t code, uint8_t arg,
                                  const std::vector<uint8_t>& d) {
    return byte(kClientTransact).byte(binder).byte(code).byte(arg).data(d);
  }
  TcpClientScriptWriter& oneway(uint8_t binder, uint8_t code, uint8_t arg,
                                const std::vector<uint8_t>& d) {
    return byte(kClientOneway).byte(binder).byte(code).byte(arg).data(d);
  }
  TcpClientScriptWriter& client(ClientOp op, uint8_t binder = 0) {
    return byte(op).byte(binder).byte(0);
  }
  TcpClientScriptWriter& accept(AcceptKind kind) { return byte(kind); }
  TcpClientScriptWriter& answer(AnswerKind kind) { return byte(kind); }

  TcpClientScriptWriter& channelRequest() { return byte(kSrvChannelRequest); }
  TcpClientScriptWriter& call(uint8_t channel, uint8_t target, CodeChoice code,
                              const std::vector<uint8_t>& d) {
    return byte(kSrvCall).byte(channel).byte(target).byte(code).data(d);
  }
  TcpClientScriptWriter& serverOneway(uint8_t target, CodeChoice code,
                                      const std::vector<uint8_t>& d) {
    return byte(kSrvOneway).byte(target).byte(code).data(d);
  }
  TcpClientScriptWriter& release(uint8_t selector, ReleaseCount count) {
    return byte(kSrvRelease).byte(selector).byte(count);
  }
  TcpClientScriptWriter& onewayDone(OnewayCredit credit) {
    return byte(kSrvOnewayDone).byte(credit);
  }
  TcpClientScriptWriter& keepalive(uint8_t flags) { return byte(kSrvKeepalive).byte(flags); }
  TcpClientScriptWriter& garbage(uint8_t where, const std::vector<uint8_t>& d) {
    return byte(kSrvGarbage).byte(where).data(d);
  }
  TcpClientScriptWriter& closeChannel(uint8_t channel) {
    return byte(kSrvCloseChannel).byte(channel);
  }
  TcpClientScriptWriter& closePrimary() { return byte(kSrvClosePrimary); }
  TcpClientScriptWriter& stall() { return byte(kSrvStall); }
  TcpClientScriptWriter& stopListening() { return byte(kSrvStopListening); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ztchip_fuzz::session
