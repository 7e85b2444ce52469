// The input layout of session_tcp_fuzzer: a hostile client of a plain TCP server, which opens the
// session's primary connection and then channel connections of its own, each named by a join
// frame. TcpScriptWriter (used by the seed writer) and the fuzzer take the layout from here only.
//
//   input  := TcpStart op*
//   op     := TcpOp args
//   token  := [TokenChoice]         the token a join presents
//   data   := [length][bytes]       at most 255 bytes
//   answer := [TcpAnswer]           how the fuzzer answers a call of the runtime
//
// Past the end of the input every byte reads as 0: the primary joins properly, channel requests
// get a channel with the right token, calls get an echo, so an input that stops early still ends
// the session normally.
#pragma once

#include <cstdint>
#include <vector>

namespace ztchip_fuzz::session {

// How the first connection starts.
enum TcpStart : uint8_t {
  kStartHello,           // joins as a new session, reads the server's hello, sends its own
  kStartHelloWithRoot,   // likewise, with a root object of the fuzzer's
  kStartChannelFirst,    // joins, reads the hello, opens a channel with its token, then says hello
  kStartHelloWithToken,  // a hello carrying a token, which only a server's may
  kStartWrongVersion,    // a hello of another protocol version
  kStartNoJoin,          // a hello where the join belongs
  kStartChannelJoin,     // a channel's join with a token no session has, as the first frame
  kStartGarbage,         // data, then the end of its writing
  kStartNoHello,         // joins, reads the hello, then closes
  kStartClose,           // connects and closes at once
  kTcpStarts,
};

enum TcpOp : uint8_t {
  kTcpOpenChannel,    // token: a connection for the fuzzer's calls
  kTcpCall,           // [channel][TcpCode] data: two-way on a channel, then answers until the reply
  kTcpOneway,         // [TcpCode] data: one-way on the primary
  kTcpServerChannel,  // token: a connection for the server's calls that nobody asked for
  kTcpRawJoin,        // [u32 flags][size] token: a join header by hand on a new connection
  kTcpGarbage,        // [where] data: bytes on the primary (kTcpOnPrimary) or a channel
  kTcpCloseChannel,   // [channel]
  kTcpRestart,        // ends the session (its token is then an ended one) and joins a new one
  kTcpOps,
};

// Which token a join presents.
enum TokenChoice : uint8_t {
  kTokenRight,  // the session's own
  kTokenWrong,  // the session's with one byte changed
  kTokenEnded,  // the token of this server's session that ended last (wrong when none did)
  kTokenZero,   // all zero
  kTokenChoices,
};

// The codes a call or one-way transaction uses.
enum TcpCode : uint8_t {
  kTcpCodeEcho,      // the probe's echo
  kTcpCodeCallBack,  // the probe calls back (two-way) a binder of the fuzzer's
  kTcpCodeCallBackOneway,
  kTcpCodePing,  // the transport's ping
  kTcpCodeRaw,   // [u32] as is, without an interface token
  kTcpCodes,
};

// How the fuzzer answers a call of the runtime (on a channel it opened when asked).
enum TcpAnswer : uint8_t {
  kTcpAnswerEcho,
  kTcpAnswerStatus,   // a failed call
  kTcpAnswerClose,    // closes the channel instead
  kTcpAnswerGarbage,  // data as bytes, then closes
  kTcpAnswers,
};

// How the fuzzer meets a channel request of the runtime: [TcpRequestAnswer], read when it
// arrives.
enum TcpRequestAnswer : uint8_t {
  kRequestJoin,       // a connection with the session's token
  kRequestWrongJoin,  // a connection with a wrong token (closed by the server; the call waits on)
  kRequestIgnore,     // nothing
  kRequestAnswers,
};

constexpr uint8_t kTcpOnPrimary = 0xff;

// Appends inputs of this layout; the seed writer's only way to write them.
class TcpScriptWriter {
 public:
  explicit TcpScriptWriter(TcpStart start) { bytes_.push_back(start); }

  TcpScriptWriter& byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  TcpScriptWriter& u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  TcpScriptWriter& data(const std::vector<uint8_t>& d) {
    const size_t size = d.size() > 255 ? 255 : d.size();
    bytes_.push_back(static_cast<uint8_t>(size));
    bytes_.insert(bytes_.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size));
    return *this;
  }

  TcpScriptWriter& openChannel(TokenChoice token = kTokenRight) {
    return byte(kTcpOpenChannel).byte(token);
  }
  TcpScriptWriter& call(uint8_t channel, TcpCode code, const std::vector<uint8_t>& d) {
    return byte(kTcpCall).byte(channel).byte(code).data(d);
  }
  TcpScriptWriter& oneway(TcpCode code, const std::vector<uint8_t>& d) {
    return byte(kTcpOneway).byte(code).data(d);
  }
  TcpScriptWriter& serverChannel(TokenChoice token) { return byte(kTcpServerChannel).byte(token); }
  TcpScriptWriter& rawJoin(uint32_t flags, uint8_t size, TokenChoice token) {
    return byte(kTcpRawJoin).u32(flags).byte(size).byte(token);
  }
  TcpScriptWriter& garbage(uint8_t where, const std::vector<uint8_t>& d) {
    return byte(kTcpGarbage).byte(where).data(d);
  }
  TcpScriptWriter& closeChannel(uint8_t channel) { return byte(kTcpCloseChannel).byte(channel); }
  TcpScriptWriter& restart(TcpStart start) { return byte(kTcpRestart).byte(start); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ztchip_fuzz::session
