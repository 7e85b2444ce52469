// session_client_fuzzer: the fuzzer plays a hostile server to a client in this process that joins
// a socket pair or connects to the fuzzer's socket path, and calls: two-way and one-way
// transactions, ping, dump, class association, death links, dropping what it got. The input scripts
// both the client's calls and the server's answers (replies, calls back, releases, garbage, closes;
// layout: session_script.h). Each input must end, release everything and leave the process able to
// serve a fresh session.
#include "session_client.h"
#include "session_unix_peer.h"

namespace {

using namespace ztchip_fuzz::session;

void runInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::Input in(data, size);
  const ProcessSnapshot before;
  const bool onPath = in.byte() % kConnectKinds == kUnixPath;
  UniqueFd ours, theirs;
  Client client;
  binder_status_t joined = STATUS_UNKNOWN_ERROR;
  if (onPath) {
    UniqueFd listener = listenOn(socketPath());
    FUZZ_EXPECT(listener.valid());
    caller().start([&] {
      ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
      joined = ABinderHost_connect(socketPath().c_str(), &client.root);
    });
    ours = acceptFrom(listener.get(), kPatience);
    if (!ours.valid()) {
      caller().wait();
      // Only a machine too loaded to run the connect within its timeout gets here.
      std::fprintf(stderr, "no connection came: ABinderHost_connect gave %d\n", joined);
      FUZZ_EXPECT(joined == STATUS_TIMED_OUT && client.root == nullptr);
      listener.reset();
      before.expectRestored();
      return;
    }
  } else {
    FUZZ_EXPECT(socketPair(&ours, &theirs));
  }
  {
    UnixPeer peer(std::move(ours), &in);
    // Our hello waits in the socket, so the client's handshake finds it at once.
    const auto hello = static_cast<HelloKind>(in.byte() % kHelloKinds);
    const bool accepted = peer.sendHello(hello);
    const bool withRoot = hello == kHelloWithRoot || hello == kHelloWithRootAndCredentials;
    if (onPath) {
      caller().wait();
      // A server without a root has nothing to connect to.
      FUZZ_EXPECT(!accepted || joined == (withRoot ? STATUS_OK : STATUS_NAME_NOT_FOUND));
    } else {
      const uint32_t previous = ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
      joined = ABinderHost_joinSocketPair(theirs.release(), Probe::get().root(), &client.root);
      ABinderHost_setThreadCallTimeout(previous);
      FUZZ_EXPECT(!accepted || joined == STATUS_OK);
    }
    FUZZ_EXPECT((joined == STATUS_OK) == (client.root != nullptr) || !withRoot);
    if (joined == STATUS_OK && peer.readHello()) {
      // Only a socket pair's client offers a root of its own.
      FUZZ_EXPECT((peer.theirRoot() != 0) == !onPath);
      runScript(in, client, peer, kProbeCallTimeoutMs);
    }
    client.end();
    peer.finish();
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareSessionFuzzer();
  (void)deathRecipient();
  (void)socketPath();
  (void)caller();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runSessionInput(data, size, runInput, expectFreshSessionServes);
}
