// What the TCP session fuzzers share: a connection of the fuzzer's (a plain TCP stream with its
// frame reader), and the options of a plain TCP session on loopback. TLS stays out: its
// handshakes would cost most of each input, and what comes after them is the same.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "session_peer.h"
#include "transport/tcp_stream.h"

namespace ztchip_fuzz::session {

struct TcpConnection {
  explicit TcpConnection(std::unique_ptr<TcpStream> s) : stream(std::move(s)) {}
  std::unique_ptr<TcpStream> stream;
  FrameReader reader{4096};
  Frame frame;
  bool open = true;
  void close() {
    if (open) stream->shutdown();
    open = false;
  }
  // Writes all of `bytes`: false once the connection is closed or the write fails.
  bool send(const Bytes& bytes, Deadline deadline) {
    if (!open) return false;
    const iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return stream->write(&iov, 1, nullptr, 0, deadline) == IoResult::kOk;
  }
  // Reads one frame of the runtime's. Whatever the fuzzer sent, the runtime itself never sends a
  // frame that is not well formed, nor leaves one unfinished for the fuzzer's patience.
  FrameReader::Result readFrame(Deadline deadline) {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = reader.next(*stream, &frame, &why, deadline);
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    return result;
  }
};

inline ABinderHost_NetworkOptions plainOptions(uint32_t deathDetectionMs = 0) {
  ABinderHost_NetworkOptions options{};
  options.insecurePlaintext = 1;
  options.deathDetectionMs = deathDetectionMs;
  return options;
}

// A fresh client of a fresh server of the probe: its ping must work, whatever earlier inputs did.
inline void expectFreshTcpSessionServes() {
  const ABinderHost_NetworkOptions options = plainOptions();
  ABinderHost_Server* server = nullptr;
  FUZZ_EXPECT(ABinderHost_serveAddress("tcp:127.0.0.1:0", Probe::get().root(), &options, &server) ==
              STATUS_OK);
  const std::string address = "tcp:127.0.0.1:" + std::to_string(ABinderHost_Server_port(server));
  const uint32_t previous = ABinderHost_setThreadCallTimeout(5000);
  AIBinder* remote = nullptr;
  FUZZ_EXPECT(ABinderHost_connectAddress(address.c_str(), &options, &remote) == STATUS_OK);
  FUZZ_EXPECT(AIBinder_ping(remote) == STATUS_OK);
  FUZZ_EXPECT(AIBinder_associateClass(remote, Probe::get().clazz()));
  FUZZ_EXPECT(ABinderHost_disconnect(remote) == STATUS_OK);
  AIBinder_decStrong(remote);
  ABinderHost_setThreadCallTimeout(previous);
  ABinderHost_Server_delete(server);
}

}  // namespace ztchip_fuzz::session
