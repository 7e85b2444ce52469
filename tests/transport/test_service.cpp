// The transport tests' raw service, callback and token classes.
#include "test_service.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <new>
#include <string>
#include <utility>

namespace transport_test {
namespace {

// One count for the whole process, kept by tokenCreate and tokenDestroy. A token whose last
// reference is never dropped stays in it, which is how a test sees a leak.
std::atomic<int32_t> gLiveTokens{0};

// One for each service object, from serviceCreate to serviceDestroy. `mutex` guards the lists, the
// kBlock counts and `released`; `deaths` is atomic because onBinderDied counts without the lock.
struct ServiceState {
  std::mutex mutex;
  std::condition_variable released_cv;
  // Owns one strong reference per entry, dropped by kDropHeld or at the latest by serviceDestroy.
  std::vector<AIBinder*> held;
  std::map<int32_t, std::vector<int32_t>> recorded;
  // The number of kBlock calls now between entry and return; `maxInside` keeps the highest value
  // it had, which shows how many calls ran at once.
  int32_t inside = 0;
  int32_t maxInside = 0;
  // Never set back to false: after one kRelease, later kBlock calls on this object no longer wait.
  bool released = false;
  std::atomic<int32_t> deaths{0};
  AIBinder_DeathRecipient* recipient = nullptr;
};

// The cookie is the state that kLinkDeath passed along with the recipient.
void onBinderDied(void* cookie) {
  static_cast<ServiceState*>(cookie)->deaths.fetch_add(1);
}

// The returned pointer becomes the object's user data, from which serviceTransact takes its state.
void* serviceCreate(void*) {
  auto* state = new ServiceState;
  state->recipient = AIBinder_DeathRecipient_new(onBinderDied);
  return state;
}

void serviceDestroy(void* data) {
  auto* state = static_cast<ServiceState*>(data);
  for (AIBinder* b : state->held) AIBinder_decStrong(b);
  AIBinder_DeathRecipient_delete(state->recipient);
  delete state;
}

// Called by the parcel with the element count, which is -1 for a null array. Returning false makes
// the read fail, so a null array is refused while an empty one is accepted.
bool bytesAllocator(void* data, int32_t length, int8_t** buffer) {
  if (length < 0) return false;
  auto* v = static_cast<std::vector<int8_t>*>(data);
  v->resize(static_cast<size_t>(length));
  *buffer = v->data();
  return true;
}

// Follows the same rule as bytesAllocator: null is refused, empty is accepted.
bool int32sAllocator(void* data, int32_t length, int32_t** buffer) {
  if (length < 0) return false;
  auto* v = static_cast<std::vector<int32_t>*>(data);
  v->resize(static_cast<size_t>(length));
  *buffer = v->data();
  return true;
}

// `length` counts the terminating NUL.
bool stringAllocator(void* data, int32_t length, char** buffer) {
  // An empty string comes as 1 and a null one as -1, so only null is refused here. "abc" comes as
  // 4: the string is resized to 3, and the NUL lands on the terminator that std::string keeps
  // behind its characters.
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

// Reads a binder into an owner that releases it.
struct Held {
  // Filled through its address by a parcel read, or directly with a new object's reference. Either
  // way an early return from a handler still drops it.
  AIBinder* binder = nullptr;
  ~Held() { AIBinder_decStrong(binder); }
};

// Each handler reads its arguments in the order the caller wrote them, and a failed read or write
// ends the call with that status. No transaction is sent while the mutex is held, so a nested call
// into the same service can take it.
binder_status_t serviceTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                                AParcel* out) {
  auto* state = static_cast<ServiceState*>(AIBinder_getUserData(self));
  switch (code) {
    case kEcho: {
      std::string s;
      if (auto st = readString(in, &s); st != STATUS_OK) return st;
      return writeString(out, s);
    }
    case kCaller: {
      // The pid comes first and the uid second; the caller must read them in that order.
      if (auto st = AParcel_writeInt32(out, AIBinder_getCallingPid()); st != STATUS_OK) return st;
      return AParcel_writeInt32(out, static_cast<int32_t>(AIBinder_getCallingUid()));
    }
    case kGetPid:
      return AParcel_writeInt32(out, getpid());
    case kHold: {
      AIBinder* b = nullptr;
      if (auto st = AParcel_readStrongBinder(in, &b); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      // The reference that came with the read passes to `held`, so it is not released here. The
      // reply is the new count: the first binder held gives 1 and has index 0 for kGetHeld.
      state->held.push_back(b);
      return AParcel_writeInt32(out, static_cast<int32_t>(state->held.size()));
    }
    case kGetHeld: {
      int32_t index = 0;
      if (auto st = AParcel_readInt32(in, &index); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      // After kDropHeld the list is empty, so each index is refused until something is held again.
      if (index < 0 || static_cast<size_t>(index) >= state->held.size()) return STATUS_BAD_INDEX;
      return AParcel_writeStrongBinder(out, state->held[static_cast<size_t>(index)]);
    }
    case kDropHeld: {
      std::vector<AIBinder*> drop;
      {
        // The list is swapped out under the lock and released after it, since dropping a last
        // reference can run an object's destroy callback, which should not happen with the mutex
        // held.
        std::lock_guard<std::mutex> lock(state->mutex);
        drop.swap(state->held);
      }
      for (AIBinder* b : drop) AIBinder_decStrong(b);
      return STATUS_OK;
    }
    // Compares pointers, not contents: one object sent twice has to arrive as the same AIBinder
    // both times. Each read gives its own reference, so both are released.
    case kSameTwice: {
      Held a, b;
      if (auto st = AParcel_readStrongBinder(in, &a.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readStrongBinder(in, &b.binder); st != STATUS_OK) return st;
      return AParcel_writeBool(out, a.binder == b.binder);
    }
    case kNewToken: {
      // Gives up the creating reference on return. From then on the token lives only as long as
      // the reply or its receiver holds it, and kLiveTokens shows when it is gone.
      Held t{newToken()};
      return AParcel_writeStrongBinder(out, t.binder);
    }
    case kNewPeer: {
      // No one else shares this PeerState, so its counters can be read only by sending kPeerCounts
      // to the peer.
      Held peer{newPeer(std::make_shared<PeerState>())};
      return AParcel_writeStrongBinder(out, peer.binder);
    }
    case kLiveTokens:
      return AParcel_writeInt32(out, liveTokens());
    // Service and callback call each other in turn until the depth is 0, and each adds one on the
    // way back. Depth 3 goes service 3, callback 2, service 1, callback 0; the replies are then 0,
    // 1, 2 and 3, so the caller gets its own depth back if no level was lost.
    case kCallBack: {
      Held cb;
      int32_t depth = 0;
      if (auto st = AParcel_readStrongBinder(in, &cb.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &depth); st != STATUS_OK) return st;
      if (depth <= 0) return AParcel_writeInt32(out, 0);
      // A binder needs a class before a transaction can be prepared on it. This fails if the
      // object is of some other interface.
      if (!AIBinder_associateClass(cb.binder, callbackClass())) return STATUS_BAD_TYPE;
      int32_t reached = 0;
      auto st = callInt(
          cb.binder, kCbNested,
          [&](AParcel* p) {
            // Sends this service along, so that the callback has something to call at the next
            // level.
            if (auto s = AParcel_writeStrongBinder(p, self); s != STATUS_OK) return s;
            return AParcel_writeInt32(p, depth - 1);
          },
          &reached);
      if (st != STATUS_OK) return st;
      return AParcel_writeInt32(out, reached + 1);
    }
    case kRecord: {
      int32_t stream = 0, seq = 0;
      if (auto st = AParcel_readInt32(in, &stream); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &seq); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      // Kept in the order in which the handlers ran, apart for each stream, so a test can check
      // the order within one stream while several are sent at once.
      state->recorded[stream].push_back(seq);
      return STATUS_OK;
    }
    case kGetRecorded: {
      int32_t stream = 0;
      if (auto st = AParcel_readInt32(in, &stream); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      // A stream not seen before gets an empty list here, so the reply is an empty array and not
      // an error. As this may change the map, the lock is needed for reading too.
      const std::vector<int32_t>& seqs = state->recorded[stream];
      return AParcel_writeInt32Array(out, seqs.data(), static_cast<int32_t>(seqs.size()));
    }
    // Parks the calling thread until kRelease. The count goes to the callback before the wait, so
    // that a test can learn how many calls are inside before it lets them go.
    case kBlock: {
      Held cb;
      if (auto st = AParcel_readStrongBinder(in, &cb.binder); st != STATUS_OK) return st;
      int32_t now = 0;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Copied under the lock, since other calls may change `inside` before the number is sent.
        now = ++state->inside;
        state->maxInside = std::max(state->maxInside, now);
      }
      // The callback is optional: without one, or with one of another class, only the notice is
      // left out. It goes oneway, so this thread does not wait for its handler.
      if (cb.binder != nullptr && AIBinder_associateClass(cb.binder, callbackClass())) {
        (void)transact(
            cb.binder, kCbEntered, [&](AParcel* p) { return AParcel_writeInt32(p, now); }, nullptr,
            FLAG_ONEWAY);
      }
      std::unique_lock<std::mutex> lock(state->mutex);
      // The condition is checked before the first wait, so a release that came earlier is not
      // missed. After 30 seconds the call goes on without one, so a lost kRelease can't hold the
      // thread for good; the reply does not tell the two cases apart.
      state->released_cv.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; });
      --state->inside;
      return AParcel_writeInt32(out, state->maxInside);
    }
    case kRelease: {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->released = true;
      // Several calls may be waiting in kBlock, and all of them must go on.
      state->released_cv.notify_all();
      return STATUS_OK;
    }
    case kLinkDeath: {
      AIBinder* b = nullptr;
      if (auto st = AParcel_readStrongBinder(in, &b); st != STATUS_OK) return st;
      if (b == nullptr) return STATUS_UNEXPECTED_NULL;
      // The link's status is sent as the reply, not returned as the call's own, so a test can tell
      // a refused link from a failed call.
      const binder_status_t linked = AIBinder_linkToDeath(b, state->recipient, state);
      std::lock_guard<std::mutex> lock(state->mutex);
      // Kept even when linking failed, so that the reference has one way out. While linked, the
      // binder must stay referenced, or its death would go unreported.
      state->held.push_back(b);
      return AParcel_writeInt32(out, linked);
    }
    case kDeaths:
      return AParcel_writeInt32(out, state->deaths.load());
    case kEchoBytes: {
      std::vector<int8_t> bytes;
      if (auto st = readBytes(in, &bytes); st != STATUS_OK) return st;
      return writeBytes(out, bytes);
    }
    case kBigReply: {
      int32_t size = 0;
      if (auto st = AParcel_readInt32(in, &size); st != STATUS_OK) return st;
      // Checked before the cast, which would turn -1 into a huge size.
      if (size < 0) return STATUS_BAD_VALUE;
      return writeBytes(out, std::vector<int8_t>(static_cast<size_t>(size), 7));
    }
    case kSendRecords: {
      Held cb;
      int32_t n = 0;
      if (auto st = AParcel_readStrongBinder(in, &cb.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &n); st != STATUS_OK) return st;
      if (!AIBinder_associateClass(cb.binder, callbackClass())) return STATUS_BAD_TYPE;
      // Sends 0 to n - 1, so the receiver can check both count and order. The first send that
      // fails ends the run and gives the call its status; with n at 0 or below nothing is sent.
      for (int32_t i = 0; i < n; ++i) {
        auto st = transact(
            cb.binder, kCbRecord, [&](AParcel* p) { return AParcel_writeInt32(p, i); }, nullptr,
            FLAG_ONEWAY);
        if (st != STATUS_OK) return st;
      }
      return STATUS_OK;
    }
    // Does not wait, so it can be asked while other calls are still inside kBlock.
    case kMaxInside: {
      std::lock_guard<std::mutex> lock(state->mutex);
      return AParcel_writeInt32(out, state->maxInside);
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// "dump ARGS..." as one write; with the arguments --bytes N, N bytes of dumpByte(i) instead,
// written as a handler would, in pieces and blocking until each is taken.
binder_status_t serviceDump(AIBinder*, int fd, const char** args, uint32_t numArgs) {
  if (numArgs == 2 && std::string(args[0]) == "--bytes") {
    const size_t total = std::stoul(args[1]);
    std::string piece;
    // `piece` holds at most 8192 bytes and the next one starts at index `done`: 20000 bytes go out
    // as 8192, 8192 and 3616. Each byte depends only on its index, so the reader can check the
    // stream however it was cut.
    for (size_t done = 0; done < total; done += piece.size()) {
      piece.clear();
      for (size_t i = done; i < total && piece.size() < 8192; ++i) piece += dumpByte(i);
      // A pipe or socket may take only part of a piece, so the rest is written again from where it
      // stopped.
      for (size_t sent = 0; sent < piece.size();) {
        const ssize_t n = write(fd, piece.data() + sent, piece.size() - sent);
        if (n <= 0) return STATUS_UNKNOWN_ERROR;
        sent += static_cast<size_t>(n);
      }
    }
    return STATUS_OK;
  }
  // The arguments "a" and "b" give "dump a b". Here a short write counts as a failure, as there is
  // no loop to finish it.
  std::string text = "dump";
  for (uint32_t i = 0; i < numArgs; ++i) text += std::string(" ") + args[i];
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
             ? STATUS_OK
             : STATUS_UNKNOWN_ERROR;
}

// Callback and peer objects keep their state alive through a shared_ptr in their user data.
template <typename State>
void* sharedStateCreate(void* args) {
  // The argument is the heap-allocated shared_ptr from newCallback or newPeer. The object takes it
  // over as its user data, and sharedStateDestroy deletes it.
  return args;
}
template <typename State>
void sharedStateDestroy(void* data) {
  // Drops only the object's share: a test that kept its own copy can still read the state after
  // the object is gone.
  delete static_cast<std::shared_ptr<State>*>(data);
}
template <typename State>
State* sharedState(AIBinder* self) {
  // The plain pointer is good for as long as `self` lives, because the object holds its share
  // until it is destroyed.
  return static_cast<std::shared_ptr<State>*>(AIBinder_getUserData(self))->get();
}

binder_status_t callbackTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                                 AParcel* out) {
  CallbackState* state = sharedState<CallbackState>(self);
  switch (code) {
    // The other half of kCallBack: it goes one level down through the service it was given, and
    // answers one more than the depth reached below it.
    case kCbNested: {
      Held service;
      int32_t depth = 0;
      if (auto st = AParcel_readStrongBinder(in, &service.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &depth); st != STATUS_OK) return st;
      if (depth <= 0) return AParcel_writeInt32(out, 0);
      if (!AIBinder_associateClass(service.binder, serviceClass())) return STATUS_BAD_TYPE;
      int32_t reached = 0;
      auto st = callInt(
          service.binder, kCallBack,
          [&](AParcel* p) {
            if (auto s = AParcel_writeStrongBinder(p, self); s != STATUS_OK) return s;
            return AParcel_writeInt32(p, depth - 1);
          },
          &reached);
      if (st != STATUS_OK) return st;
      return AParcel_writeInt32(out, reached + 1);
    }
    case kCbRecord: {
      int32_t seq = 0;
      if (auto st = AParcel_readInt32(in, &seq); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      state->records.push_back(seq);
      // Wakes waitFor, which then checks its condition again.
      state->changed.notify_all();
      return STATUS_OK;
    }
    case kCbEntered: {
      int32_t n = 0;
      if (auto st = AParcel_readInt32(in, &n); st != STATUS_OK) return st;
      std::lock_guard<std::mutex> lock(state->mutex);
      // The notices come from separate kBlock calls and may arrive out of order; the maximum makes
      // 3 followed by 2 still read as 3.
      state->maxEntered = std::max(state->maxEntered, n);
      state->changed.notify_all();
      return STATUS_OK;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

binder_status_t peerTransact(AIBinder* self, transaction_code_t code, const AParcel* in,
                             AParcel* out) {
  PeerState* state = sharedState<PeerState>(self);
  // Takes a pointer to the counter's member, so that each count is made under the lock and wakes
  // waitFor. It takes the mutex itself, so it must not be called with the mutex held.
  auto count = [state](int32_t PeerState::*field) {
    std::lock_guard<std::mutex> lock(state->mutex);
    ++(state->*field);
    state->changed.notify_all();
  };
  switch (code) {
    case kBounce: {
      Held peer;
      int32_t hops = 0;
      if (auto st = AParcel_readStrongBinder(in, &peer.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &hops); st != STATUS_OK) return st;
      if (!AIBinder_associateClass(peer.binder, peerClass())) return STATUS_BAD_TYPE;
      // Starts at a value kProbe never answers, so the check passes only if a 0 was really read.
      // This is a two-way call made from inside a bounce. A failure is counted, since the sender
      // of a oneway bounce would not see a returned status.
      int32_t probed = -1;
      if (callInt(peer.binder, kProbe, nullptr, &probed) != STATUS_OK || probed != 0) {
        count(&PeerState::failed);
      }
      // Each bounce sends the next one back with one hop less. Starting at 3, the handlers see 3,
      // 2, 1 and 0, so the two peers together count four bounces.
      if (hops > 0) {
        const binder_status_t st = transact(
            peer.binder, kBounce,
            [&](AParcel* p) {
              if (auto s = AParcel_writeStrongBinder(p, self); s != STATUS_OK) return s;
              return AParcel_writeInt32(p, hops - 1);
            },
            nullptr, FLAG_ONEWAY);
        if (st != STATUS_OK) count(&PeerState::failed);
      }
      // Counted last, so whoever waits for the count knows that this bounce's probe and onward
      // send are done.
      count(&PeerState::bounces);
      return STATUS_OK;
    }
    case kProbe:
      return AParcel_writeInt32(out, 0);
    case kFlood: {
      Held peer;
      int32_t n = 0;
      bool answer = false;
      if (auto st = AParcel_readStrongBinder(in, &peer.binder); st != STATUS_OK) return st;
      if (auto st = AParcel_readInt32(in, &n); st != STATUS_OK) return st;
      if (auto st = AParcel_readBool(in, &answer); st != STATUS_OK) return st;
      if (!AIBinder_associateClass(peer.binder, peerClass())) return STATUS_BAD_TYPE;
      // Asks the other peer to flood back before this side starts, so that both directions can
      // fill up at once. The request carries false, or the two would ask each other without end.
      if (answer) {
        const binder_status_t st = transact(
            peer.binder, kFlood,
            [&](AParcel* p) {
              if (auto s = AParcel_writeStrongBinder(p, self); s != STATUS_OK) return s;
              if (auto s = AParcel_writeInt32(p, n); s != STATUS_OK) return s;
              return AParcel_writeBool(p, false);
            },
            nullptr, FLAG_ONEWAY);
        if (st != STATUS_OK) count(&PeerState::failed);
      }
      const std::vector<int8_t> payload(kFloodPayloadBytes, 7);
      for (int32_t i = 0; i < n; ++i) {
        const binder_status_t st = transact(
            peer.binder, kFloodItem,
            [&](AParcel* p) {
              if (auto s = AParcel_writeInt32(p, i); s != STATUS_OK) return s;
              return writeBytes(p, payload);
            },
            nullptr, FLAG_ONEWAY);
        // Each item lands in exactly one counter. A refusal with STATUS_WOULD_BLOCK is kept apart
        // from real failures, and the loop goes on after either.
        count(st == STATUS_OK            ? &PeerState::sent
              : st == STATUS_WOULD_BLOCK ? &PeerState::refused
                                         : &PeerState::failed);
      }
      return STATUS_OK;
    }
    case kFloodItem:
      count(&PeerState::items);
      return STATUS_OK;
    case kPeerCounts: {
      // Held over all five writes, so that the numbers belong to the same moment.
      std::lock_guard<std::mutex> lock(state->mutex);
      for (int32_t v : {state->bounces, state->items, state->sent, state->refused, state->failed}) {
        if (auto st = AParcel_writeInt32(out, v); st != STATUS_OK) return st;
      }
      return STATUS_OK;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// A token has no state of its own, so its user data is null and only the count changes.
void* tokenCreate(void*) {
  gLiveTokens.fetch_add(1);
  return nullptr;
}
void tokenDestroy(void*) {
  gLiveTokens.fetch_sub(1);
}
// Accepts each code and does nothing, since tokens matter only for their identity and lifetime.
binder_status_t tokenTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

AIBinder_Class* defineService() {
  AIBinder_Class* c = AIBinder_Class_define("binder_host.test.ITestService", serviceCreate,
                                            serviceDestroy, serviceTransact);
  // Set before serviceClass() hands the class out, so no object of it can exist without its dump
  // handler.
  AIBinder_Class_setOnDump(c, serviceDump);
  return c;
}

}  // namespace

const AIBinder_Class* serviceClass() {
  // Defined once, on first use, even when threads race for it. The pointer is what associating a
  // class compares, so defining it anew on each call would give classes that don't match.
  static const AIBinder_Class* c = defineService();
  return c;
}

const AIBinder_Class* callbackClass() {
  static const AIBinder_Class* c =
      AIBinder_Class_define("binder_host.test.ICallback", sharedStateCreate<CallbackState>,
                            sharedStateDestroy<CallbackState>, callbackTransact);
  return c;
}

const AIBinder_Class* peerClass() {
  static const AIBinder_Class* c =
      AIBinder_Class_define("binder_host.test.IPeer", sharedStateCreate<PeerState>,
                            sharedStateDestroy<PeerState>, peerTransact);
  return c;
}

const AIBinder_Class* tokenClass() {
  static const AIBinder_Class* c =
      AIBinder_Class_define("binder_host.test.IToken", tokenCreate, tokenDestroy, tokenTransact);
  return c;
}

// The new object comes with one strong reference, which the caller must release; the same holds
// for the other three makers.
AIBinder* newService() {
  return AIBinder_new(serviceClass(), nullptr);
}
AIBinder* newCallback(std::shared_ptr<CallbackState> state) {
  // The shared_ptr itself goes on the heap, because user data is a single plain pointer.
  return AIBinder_new(callbackClass(), new std::shared_ptr<CallbackState>(std::move(state)));
}
AIBinder* newPeer(std::shared_ptr<PeerState> state) {
  return AIBinder_new(peerClass(), new std::shared_ptr<PeerState>(std::move(state)));
}
AIBinder* newToken() {
  return AIBinder_new(tokenClass(), nullptr);
}
int32_t liveTokens() {
  return gLiveTokens.load();
}

// `done` runs with the mutex held, so it may read the fields directly but must not lock again. On
// a timeout the result is what `done` says at that moment.
bool CallbackState::waitFor(const std::function<bool()>& done, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool PeerState::waitFor(const std::function<bool()>& done, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

// One whole transaction: prepare, write the arguments, send, read the reply. The first step that
// fails gives the result, and both parcels are released on each path.
binder_status_t transact(AIBinder* binder, transaction_code_t code, const Writer& write,
                         const Reader& read, binder_flags_t flags) {
  AParcel* in = nullptr;
  if (auto s = AIBinder_prepareTransaction(binder, &in); s != STATUS_OK) return s;
  if (write) {
    if (auto s = write(in); s != STATUS_OK) {
      // Until AIBinder_transact takes the request parcel over, it is ours to delete.
      AParcel_delete(in);
      return s;
    }
  }
  AParcel* out = nullptr;
  // Takes ownership of `in` whether or not the call succeeds, so from here on only the reply is
  // left to delete.
  binder_status_t s = AIBinder_transact(binder, code, &in, &out, flags);
  // A oneway call has no reply to read. For a two-way call the reader's status becomes the result,
  // so a malformed reply looks like a failed call.
  if (s == STATUS_OK && read && (flags & FLAG_ONEWAY) == 0) s = read(out);
  AParcel_delete(out);
  return s;
}

binder_status_t writeString(AParcel* parcel, const std::string& s) {
  // The length is passed explicitly, without a terminating NUL, so the string isn't measured
  // again.
  return AParcel_writeString(parcel, s.data(), static_cast<int32_t>(s.size()));
}
binder_status_t readString(const AParcel* parcel, std::string* s) {
  return AParcel_readString(parcel, s, stringAllocator);
}
binder_status_t writeBytes(AParcel* parcel, const std::vector<int8_t>& bytes) {
  return AParcel_writeByteArray(parcel, bytes.data(), static_cast<int32_t>(bytes.size()));
}
binder_status_t readBytes(const AParcel* parcel, std::vector<int8_t>* bytes) {
  return AParcel_readByteArray(parcel, bytes, bytesAllocator);
}
binder_status_t readInt32s(const AParcel* parcel, std::vector<int32_t>* values) {
  return AParcel_readInt32Array(parcel, values, int32sAllocator);
}

binder_status_t echo(AIBinder* service, const std::string& in, std::string* out) {
  return transact(
      service, kEcho, [&](AParcel* p) { return writeString(p, in); },
      [&](const AParcel* p) { return readString(p, out); });
}

// If the call fails the reader does not run and `out` keeps its old value, so callers give it a
// start value first.
binder_status_t callInt(AIBinder* service, transaction_code_t code, const Writer& write,
                        int32_t* out) {
  return transact(service, code, write,
                  [&](const AParcel* p) { return AParcel_readInt32(p, out); });
}

// STATUS_OK says only that the call was sent, not that it has run; what arrived is read back with
// kGetRecorded. The stream must be written before the number, as kRecord reads them in that order.
binder_status_t record(AIBinder* service, int32_t stream, int32_t seq) {
  return transact(
      service, kRecord,
      [&](AParcel* p) {
        if (auto s = AParcel_writeInt32(p, stream); s != STATUS_OK) return s;
        return AParcel_writeInt32(p, seq);
      },
      nullptr, FLAG_ONEWAY);
}

}  // namespace transport_test
