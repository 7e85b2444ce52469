// The client side of the client session fuzzers: the binders the runtime's client holds, and its
// operations (session_script.h's ClientOp), each run on the long-lived caller thread while the
// fuzzer's own thread plays the server.
#pragma once

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "session_peer.h"
#include "session_worker.h"

namespace ztchip_fuzz::session {

constexpr size_t kMaxHeld = 8;

// Runs the client's calls while the fuzzer's thread plays the server.
inline Worker& caller() {
  static Worker* worker = new Worker;  // for the whole process
  return *worker;
}

inline AIBinder_DeathRecipient* deathRecipient() {
  static AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
  return recipient;
}

// The peer's root and the binders the client got in replies.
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
  // Lets go of everything, and ends the session of the root.
  void end() {
    for (AIBinder* binder : held) AIBinder_decStrong(binder);
    held.clear();
    if (root == nullptr) return;
    FUZZ_EXPECT(ABinderHost_disconnect(root) == STATUS_OK);
    FUZZ_EXPECT(!AIBinder_isAlive(root));
    // An ended session always says why.
    FUZZ_EXPECT(ABinderHost_sessionEndReason(root) != nullptr);
    AIBinder_decStrong(root);
    root = nullptr;
  }
};

// One operation of the client, as the input gives it, and what came of it.
struct ClientCall {
  explicit ClientCall(ClientOp o) : op(o) {}
  ClientOp op;
  AIBinder* binder = nullptr;
  uint8_t selector = 0;
  uint8_t code = 0;
  uint8_t arg = 0;
  Bytes data;

  binder_status_t status = STATUS_OK;
  Bytes request;  // as the client sent it
  bool replied = false;
  Bytes reply;

  bool carriesData() const { return op == kClientTransact || op == kClientOneway; }
  transaction_code_t transactionCode() const { return FIRST_CALL_TRANSACTION + code % 16; }
};

// Reads the operation's arguments; false when nothing is left to run (a drop is done at once).
inline bool readClientCall(Input& in, Client& client, ClientCall* call) {
  call->selector = in.byte();
  call->code = in.byte();
  call->arg = call->carriesData() ? in.byte() : 0;
  if (call->carriesData()) call->data = readData(in);
  if (call->op == kClientDrop) {
    if (!client.held.empty()) {
      const size_t index = call->selector % client.held.size();
      AIBinder_decStrong(client.held[index]);
      client.held.erase(client.held.begin() + static_cast<ptrdiff_t>(index));
    }
    return false;
  }
  call->binder = client.pick(call->selector);
  return call->binder != nullptr;
}

// Runs `call` on the caller thread under a call timeout of `timeoutMs`, while `serve(doneFd)`
// plays the peer on this thread until `doneFd` becomes readable.
template <class Serve>
void runClientCall(ClientCall* call, Client& client, uint32_t timeoutMs, Serve serve) {
  UniqueFd done(::eventfd(0, EFD_CLOEXEC));
  FUZZ_EXPECT(done.valid());
  caller().start([&] {
    ABinderHost_setThreadCallTimeout(timeoutMs);
    AIBinder* binder = call->binder;
    switch (call->op) {
      case kClientTransact:
      case kClientOneway: {
        AParcel* request = ABinderHost_parcelFromBytes(call->data.data(), call->data.size());
        FUZZ_EXPECT(request != nullptr);
        if ((call->arg & 1) != 0) {
          AIBinder* own = (call->arg & 2) != 0 ? Probe::get().make() : Probe::get().root();
          (void)AParcel_setDataPosition(request, AParcel_getDataSize(request));
          (void)AParcel_writeStrongBinder(request, own);
          if (own != Probe::get().root()) AIBinder_decStrong(own);
        }
        call->request = Probe::parcelBytes(request);
        AParcel* reply = nullptr;
        call->status = AIBinder_transact(binder, call->transactionCode(), &request, &reply,
                                         call->op == kClientOneway ? FLAG_ONEWAY : 0);
        if (reply != nullptr) {
          call->replied = true;
          call->reply = Probe::parcelBytes(reply);
          client.keepFrom(reply);
          AParcel_delete(reply);
        }
        break;
      }
      case kClientPing:
        call->status = AIBinder_ping(binder);
        break;
      case kClientDump: {
        int fds[2];
        FUZZ_EXPECT(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
        UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        const char* args[] = {"--fuzz", "", "-a"};
        call->status = AIBinder_dump(binder, writeEnd.get(), args, call->code % 4);
        break;
      }
      case kClientAssociate:
        (void)AIBinder_associateClass(binder, Probe::get().clazz());
        break;
      case kClientLinkToDeath:
        call->status = AIBinder_linkToDeath(binder, deathRecipient(), nullptr);
        break;
      case kClientDisconnect:
        call->status = ABinderHost_disconnect(binder);
        break;
      default:
        break;
    }
    const uint64_t one = 1;
    FUZZ_EXPECT(::write(done.get(), &one, sizeof one) == sizeof one);
  });
  serve(done.get());
  caller().wait();
}

// Once the server answered `call` with its own bytes, the reply is the request itself. Other calls
// of the client's may have been answered meanwhile (a probe calling back from a one-way handler
// of an earlier step), so the call is told by its code and data, not by being the only one.
template <class Answered>
void expectEchoed(const ClientCall& call, const std::vector<Answered>& answered) {
  const auto isTheCall = [&](const Answered& a) {
    return a.code == call.transactionCode() && a.data == call.request;
  };
  const auto found = std::find_if(answered.begin(), answered.end(), isTheCall);
  if (found != answered.end() && found->echoed &&
      std::count_if(answered.begin(), answered.end(), isTheCall) == 1) {
    FUZZ_EXPECT(call.status == STATUS_OK && call.replied);
    FUZZ_EXPECT(call.reply == found->data);
  }
}

// Runs one client operation on the caller thread while this thread plays the peer, and checks
// what the peer's honest answers must give the client.
template <class AnyPeer>
void runClientOp(ClientOp op, Input& in, Client& client, AnyPeer& peer, uint32_t timeoutMs) {
  ClientCall call(op);
  if (!readClientCall(in, client, &call)) return;
  if (op == kClientDisconnect) peer.noteClientCloses();
  const bool honest = peer.honest();
  (void)peer.takeAnswered();
  const int timeouts = Probe::get().timeouts();
  // The client's calls are bounded by its timeout, so this ends well before our patience does.
  runClientCall(&call, client, timeoutMs,
                [&](int done) { FUZZ_EXPECT(peer.pump(nullptr, done) == AnyPeer::Wake::kDone); });

  // A binder that came back from the peer may be one of the client's own: no session then.
  if (!AIBinder_isRemote(call.binder)) return;
  // Descriptors travel only over a link that passes them, whatever the peer does.
  if (op == kClientDump && honest && !peer.passesDescriptors()) {
    FUZZ_EXPECT(call.status == STATUS_INVALID_OPERATION);
  }
  // A call that ran out of time (a loaded machine) proves nothing either way.
  if (!honest || !peer.honest() || call.status == STATUS_TIMED_OUT ||
      Probe::get().timeouts() != timeouts) {
    return;
  }
  if (op == kClientOneway || op == kClientLinkToDeath) FUZZ_EXPECT(call.status == STATUS_OK);
  // The call reached the peer once and was echoed: its reply is the request itself.
  if (op == kClientTransact) expectEchoed(call, peer.takeAnswered());
}

// Runs the rest of the input: the client's operations on the caller thread, the peer's steps on
// this one.
template <class AnyPeer>
void runScript(Input& in, Client& client, AnyPeer& peer, uint32_t callTimeoutMs) {
  while (in.restSize() > 0) {
    const uint8_t op = in.byte();
    if (op >= kFirstClientOp) {
      runClientOp(clientOpOf(op), in, client, peer, callTimeoutMs);
    } else {
      peer.step(static_cast<PeerOp>(op % kPeerOps));
    }
  }
}

}  // namespace ztchip_fuzz::session
