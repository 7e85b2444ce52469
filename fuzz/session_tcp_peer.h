// What the TCP session fuzzers share: a connection of the fuzzer's (a plain TCP stream with its
// frame reader, session_peer.h), and the options of a plain TCP session on loopback. TLS stays out:
// its handshakes would cost most of each input, and what comes after them is the same.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "session_peer.h"
#include "transport/tcp_stream.h"

namespace ztchip_fuzz::session {

using TcpConnection = PeerConnection<TcpStream>;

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
