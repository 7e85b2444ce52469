// session_server_fuzzer: this process serves a probe object over a socket pair or on a socket path
// (ABinderHost_serve), and the input is
// what a hostile client sends it: a hello, then frames on the primary socket and on channels it
// offers, with descriptors and credentials where it says so (layout: session_script.h). Each
// input must end, release everything and leave the process able to serve a fresh session.
#include "session_unix_peer.h"
#include "session_worker.h"

namespace {

using namespace ztchip_fuzz::session;

// Runs the runtime's side of a socket pair.
Worker& pairServer() {
  static Worker* worker = new Worker;  // for the whole process
  return *worker;
}

void runInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::Input in(data, size);
  const ProcessSnapshot before;
  const bool onPath = in.byte() % kConnectKinds == kUnixPath;
  UniqueFd ours, theirs;
  ABinderHost_Server* server = nullptr;
  if (onPath) {
    FUZZ_EXPECT(ABinderHost_serve(socketPath().c_str(), Probe::get().root(), 0, &server) ==
                STATUS_OK);
    ours = connectTo(socketPath());
    FUZZ_EXPECT(ours.valid());
  } else {
    FUZZ_EXPECT(socketPair(&ours, &theirs));
  }
  {
    UnixPeer peer(std::move(ours), &in);
    // Our hello waits in the socket, so the server's handshake finds it at once.
    const auto hello = static_cast<HelloKind>(in.byte() % kHelloKinds);
    const bool accepted = peer.sendHello(hello);
    if (!onPath) {
      pairServer().start([fd = theirs.release(), accepted] {
        ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
        const binder_status_t status = ABinderHost_serveSocketPair(fd, Probe::get().root());
        FUZZ_EXPECT(!accepted || status == STATUS_OK);
      });
    }
    if (peer.readHello()) {
      FUZZ_EXPECT(peer.theirRoot() != 0);
      while (in.restSize() > 0 && !peer.runtimeClosed()) {
        peer.step(static_cast<PeerOp>(in.byte() % kPeerOps));
      }
    }
    peer.finish();
    pairServer().wait();
    // Ends its sessions and waits for their threads.
    ABinderHost_Server_delete(server);
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareSessionFuzzer();
  (void)socketPath();
  (void)pairServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runSessionInput(data, size, runInput, expectFreshSessionServes);
}
