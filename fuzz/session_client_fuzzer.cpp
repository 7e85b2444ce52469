// session_client_fuzzer: the fuzzer plays a hostile server to a client in this process that joins
// a socket pair or connects to the fuzzer's socket path, and calls: two-way and one-way
// transactions, ping, dump, class association, death links, dropping what it got. The input scripts
// both the client's calls and the server's answers (replies, calls back, releases, garbage, closes;
// layout: session_script.h). Each input must end, release everything and leave the process able to
// serve a fresh session.
#include <signal.h>
#include <sys/eventfd.h>

#include <algorithm>

#include "session_peer.h"
#include "session_worker.h"

namespace {

using namespace ztchip_fuzz::session;

constexpr size_t kMaxHeld = 8;

// Runs the client's calls while the fuzzer's thread plays the server.
Worker& caller() {
  static Worker* worker = new Worker;  // for the whole process
  return *worker;
}

AIBinder_DeathRecipient* deathRecipient() {
  static AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
  return recipient;
}

// The client side: the peer's root and the binders it got in replies.
struct Client {
  AIBinder* root = nullptr;
  std::vector<AIBinder*> held;

  AIBinder* pick(uint8_t selector) const {
    if (selector == 0 || held.empty()) return root;
    return held[(selector - 1u) % held.size()];
  }
  void keepFrom(AParcel* reply) {
    AIBinder* binder = nullptr;
    if (AParcel_setDataPosition(reply, 0) != STATUS_OK ||
        AParcel_readStrongBinder(reply, &binder) != STATUS_OK || binder == nullptr) {
      return;
    }
    if (held.size() < kMaxHeld) {
      held.push_back(binder);
    } else {
      AIBinder_decStrong(binder);
    }
  }
};

struct Outcome {
  binder_status_t status = STATUS_OK;
  Bytes request;  // as the client sent it
  bool replied = false;
  Bytes reply;
};

// Runs one client operation on a calling thread while this thread serves as the peer.
void clientOp(ClientOp op, ztchip_fuzz::Input& in, Client& client, Peer& peer) {
  const uint8_t selector = in.byte();
  const uint8_t code = in.byte();
  const uint8_t arg = op == kClientTransact || op == kClientOneway ? in.byte() : 0;
  const Bytes data = op == kClientTransact || op == kClientOneway ? readData(in) : Bytes();
  AIBinder* binder = client.pick(selector);
  if (op == kClientDrop) {
    if (!client.held.empty()) {
      const size_t index = selector % client.held.size();
      AIBinder_decStrong(client.held[index]);
      client.held.erase(client.held.begin() + static_cast<ptrdiff_t>(index));
    }
    return;
  }
  if (binder == nullptr) return;
  if (op == kClientDisconnect) peer.closedByClient_ = true;
  const bool honest = !peer.hostile();
  (void)peer.takeAnswered();
  const int timeouts = Probe::get().timeouts();

  Outcome outcome;
  UniqueFd done(::eventfd(0, EFD_CLOEXEC));
  FUZZ_EXPECT(done.valid());
  caller().start([&] {
    ABinderHost_setThreadCallTimeout(kProbeCallTimeoutMs);
    switch (op) {
      case kClientTransact:
      case kClientOneway: {
        AParcel* request = ABinderHost_parcelFromBytes(data.data(), data.size());
        FUZZ_EXPECT(request != nullptr);
        if ((arg & 1) != 0) {
          AIBinder* own = (arg & 2) != 0 ? Probe::get().make() : Probe::get().root();
          (void)AParcel_setDataPosition(request, AParcel_getDataSize(request));
          (void)AParcel_writeStrongBinder(request, own);
          if (own != Probe::get().root()) AIBinder_decStrong(own);
        }
        outcome.request = Probe::parcelBytes(request);
        AParcel* reply = nullptr;
        outcome.status = AIBinder_transact(binder, FIRST_CALL_TRANSACTION + code % 16, &request,
                                           &reply, op == kClientOneway ? FLAG_ONEWAY : 0);
        if (reply != nullptr) {
          outcome.replied = true;
          outcome.reply = Probe::parcelBytes(reply);
          client.keepFrom(reply);
          AParcel_delete(reply);
        }
        break;
      }
      case kClientPing:
        outcome.status = AIBinder_ping(binder);
        break;
      case kClientDump: {
        int fds[2];
        FUZZ_EXPECT(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
        UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        const char* args[] = {"--fuzz", "", "-a"};
        outcome.status = AIBinder_dump(binder, writeEnd.get(), args, code % 4);
        break;
      }
      case kClientAssociate:
        (void)AIBinder_associateClass(binder, Probe::get().clazz());
        break;
      case kClientLinkToDeath:
        outcome.status = AIBinder_linkToDeath(binder, deathRecipient(), nullptr);
        break;
      case kClientDisconnect:
        outcome.status = ABinderHost_disconnect(binder);
        break;
      default:
        break;
    }
    const uint64_t one = 1;
    FUZZ_EXPECT(::write(done.get(), &one, sizeof one) == sizeof one);
  });
  // The client's calls are bounded by its timeout, so this ends well before our patience does.
  FUZZ_EXPECT(peer.pump(nullptr, done.get()) == Peer::Wake::kDone);
  caller().wait();

  // A call that ran out of time (a loaded machine) proves nothing either way.
  if (!honest || peer.hostile() || outcome.status == STATUS_TIMED_OUT ||
      Probe::get().timeouts() != timeouts) {
    return;
  }
  // A binder that came back from the peer may be one of the client's own: no session then.
  if (op == kClientOneway && AIBinder_isRemote(binder)) FUZZ_EXPECT(outcome.status == STATUS_OK);
  // The call reached the peer once and was echoed: its reply is the request itself. Other calls
  // of the runtime may have been answered meanwhile (a probe calling back from a one-way handler
  // of an earlier step), so the call is told by its code and data, not by being the only one.
  if (op == kClientTransact && AIBinder_isRemote(binder)) {
    const uint32_t sentCode = FIRST_CALL_TRANSACTION + code % 16;
    const std::vector<Peer::Answered> answered = peer.takeAnswered();
    const auto isTheCall = [&](const Peer::Answered& a) {
      return a.code == sentCode && a.data == outcome.request;
    };
    const auto call = std::find_if(answered.begin(), answered.end(), isTheCall);
    if (call != answered.end() && call->echoed &&
        std::count_if(answered.begin(), answered.end(), isTheCall) == 1) {
      FUZZ_EXPECT(outcome.status == STATUS_OK && outcome.replied);
      FUZZ_EXPECT(outcome.reply == call->data);
    }
  }
}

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
    Peer peer(std::move(ours), &in);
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
      while (in.restSize() > 0 && !peer.runtimeClosed()) {
        const uint8_t op = in.byte();
        if (op >= kFirstClientOp) {
          clientOp(static_cast<ClientOp>(kFirstClientOp +
                                         (op - kFirstClientOp) % (kClientOpsEnd - kFirstClientOp)),
                   in, client, peer);
        } else {
          peer.step(static_cast<PeerOp>(op % kPeerOps));
        }
      }
    }
    for (AIBinder* binder : client.held) AIBinder_decStrong(binder);
    client.held.clear();
    if (client.root != nullptr) {
      FUZZ_EXPECT(ABinderHost_disconnect(client.root) == STATUS_OK);
      FUZZ_EXPECT(!AIBinder_isAlive(client.root));
      // An ended session always says why.
      FUZZ_EXPECT(ABinderHost_sessionEndReason(client.root) != nullptr);
      AIBinder_decStrong(client.root);
    }
    peer.finish();
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  (void)Probe::get();
  (void)deathRecipient();
  (void)socketPath();
  (void)caller();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runInput(data, size);
  static unsigned inputs = 0;
  if (++inputs % 64 == 0) expectFreshSessionServes();
  return 0;
}
