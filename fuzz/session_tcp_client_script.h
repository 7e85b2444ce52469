// The input layout of session_tcp_client_fuzzer: a hostile plain TCP server to the runtime's
// client. TcpClientScriptWriter (used by the seed writer) and the fuzzer take the layout from here.
//
//   input   := setup hello op*
//   setup   := [TcpClientSetup bits]
//   hello   := ServerHello [extra]     kServerHelloGarbage: data
//   op      := PeerOp args | ClientOp args (session_script.h: the same as over Unix sockets;
//                                      kOpNewChannel asks the client for a connection)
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

// How the server meets a connection the client opens.
enum AcceptKind : uint8_t {
  kAcceptServe,   // reads its join, then serves it
  kAcceptClose,   // closes it unread
  kAcceptSilent,  // takes it and never reads it: the call on it runs out of time
  kAcceptKinds,
};

// Appends inputs of this layout; the seed writer's only way to write them.
class TcpClientScriptWriter : public PeerScriptWriter<TcpClientScriptWriter> {
 public:
  explicit TcpClientScriptWriter(ServerHello hello, uint8_t setup = 0) { byte(setup).byte(hello); }
  // Asks the client for a connection for the server's calls.
  TcpClientScriptWriter& channelRequest() { return byte(kOpNewChannel); }
  TcpClientScriptWriter& accept(AcceptKind kind) { return byte(kind); }
};

}  // namespace ztchip_fuzz::session
