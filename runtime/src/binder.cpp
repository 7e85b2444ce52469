// Binder objects: classes, reference counting, local transactions, weak references, calling
// identity and the transaction observer.
#include <android/binder_ibinder.h>
#include <android/binder_shell.h>
#include <android/binder_stability.h>
#include <binder_host/testing.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "binder_internal.h"
#include "parcel_internal.h"
#include "recorder_internal.h"
#include "runtime_transactions.h"
#include "transaction_order.h"

// Implements binder objects that live in this process and the C functions callers use to reach
// them. A class is defined first, with its interface token built once; binders made from it hold a
// raw pointer to it and start with one strong reference. A request is prepared with that token,
// filled by the caller and passed to AIBinder_transact, which notifies the observer, calls the
// binder's virtual transact and records the result. For a local binder that call checks the token
// and runs the class's handler on the same thread. Process-wide state is the class list and the
// observer, each under its own mutex, while the calling identity is per thread.
void AIBinder::decStrong() {
  if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    onLastStrongRef();
    decWeak();
  }
}

binder_host::BinderLocation AIBinder::location() const {
  return {{getpid(), getuid()}, 0};
}

// A plain increment could raise a count of 0 back to 1 after onDestroy has begun. The
// compare-and-swap adds one only to the positive value it saw; a failed attempt reloads count, so
// the loop tests for zero again.
bool AIBinder::tryIncStrong() {
  int32_t count = strong_.load(std::memory_order_relaxed);
  while (count > 0) {
    if (strong_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// The strong references together own one weak reference. With one AIBinder_Weak the count is 2:
// the last decStrong takes it to 1 after the destroy callback, and deleting the AIBinder_Weak
// takes it to 0 and frees the object.
void AIBinder::decWeak() {
  if (weak_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace binder_host {

__attribute__((weak)) void onDeathRecipientDeleted(AIBinder_DeathRecipient*) {}

namespace {

// A separate flag is needed because tIdentity has no value that means unset: uid 0 is a real uid.
thread_local bool tHasIdentity = false;
thread_local CallingIdentity tIdentity{0, 0};

struct Observer {
  ABinderHost_TransactionObserver fn;
  void* cookie;
};
// Guards the function and its cookie as a pair, so a transaction never calls one observer with
// another's cookie.
std::mutex gObserverMutex;
Observer gObserver{nullptr, nullptr};
// Whether an observer is set, read without the lock by every transaction (tests alone set one).
std::atomic<bool> gObserverSet{false};

Observer currentObserver() {
  // The flag only decides whether to take the lock. If the observer is cleared between the two
  // steps, the copy holds a null function, which AIBinder_transact tests for. The copy also lets
  // the callback run without the mutex held.
  if (!gObserverSet.load(std::memory_order_acquire)) return Observer{nullptr, nullptr};
  std::lock_guard<std::mutex> lock(gObserverMutex);
  return gObserver;
}

// Classes are never freed: binders, and statics of libraries that may outlive ours at exit, hold
// raw pointers to them. Reachable from here, so leak checkers do not report them.
std::mutex gClassesMutex;
// Holds pointers rather than classes by value, so growing the vector does not move a class that
// binders point to. Created on first use under gClassesMutex.
std::vector<std::unique_ptr<AIBinder_Class>>* gClasses = nullptr;

}  // namespace

CallingIdentity currentCallingIdentity() {
  if (tHasIdentity) return tIdentity;
  return CallingIdentity{getpid(), getuid()};
}

// The old values are saved in the initializer list, before the body overwrites them. The flag is
// saved too, so leaving the outermost scope brings back the process's own identity instead of a
// stored one. Scopes must end in reverse order on the thread that opened them.
CallingIdentityScope::CallingIdentityScope(CallingIdentity identity)
    : previous_(tIdentity), hadPrevious_(tHasIdentity) {
  tIdentity = identity;
  tHasIdentity = true;
}

CallingIdentityScope::~CallingIdentityScope() {
  tIdentity = previous_;
  tHasIdentity = hadPrevious_;
}

binder_status_t LocalBinder::transact(transaction_code_t code, const AParcel& in, AParcel& out,
                                      binder_flags_t /*flags*/) {
  // Answered before the token check, so a ping needs no interface token and never reaches the
  // class's handler.
  if (code == kPingTransaction) return STATUS_OK;
  if (code > LAST_CALL_TRANSACTION) return STATUS_UNKNOWN_TRANSACTION;
  const AIBinder_Class* clazz = getClass();
  // The token is compared in place: its length, the descriptor and the NUL in one comparison.
  const size_t checked = clazz->tokenCheckedSize();
  // The size test comes first so that memcmp stays inside the request. For a four-character
  // descriptor, 4 length bytes, 4 characters and the NUL make 9 bytes; a longer descriptor with
  // the same beginning already differs in its length.
  if (in.data.size() < checked || std::memcmp(in.data.data(), clazz->token.data(), checked) != 0) {
    return STATUS_BAD_TYPE;
  }
  // Past the padding, which may be cut short at the end of the data: the first read then fails.
  in.position = clazz->tokenSize();
  // These two calls mirror the pair in AIBinder_transact: the sender's "before sending" precedes
  // this one, and the one after the handler precedes the sender's "after receiving".
  orderAfterReceiving(clazz);
  const binder_status_t status = clazz->onTransact(this, code, &in, &out);
  orderBeforeSending(clazz);
  return status;
}

binder_status_t LocalBinder::dump(int fd, const char** args, uint32_t numArgs) {
  // Loaded once into a local, so the null test and the call use the same pointer even if
  // AIBinder_Class_setOnDump runs in between. Without a callback the dump succeeds and writes
  // nothing.
  AIBinder_onDump onDump = getClass()->onDump.load(std::memory_order_acquire);
  return onDump == nullptr ? STATUS_OK : onDump(this, fd, args, numArgs);
}

binder_status_t LocalBinder::handleShellCommand(int in, int out, int err, const char** argv,
                                                uint32_t argc) {
  AIBinder_handleShellCommand handle =
      getClass()->handleShellCommand.load(std::memory_order_acquire);
  return handle == nullptr ? STATUS_OK : handle(this, in, out, err, argv, argc);
}

// Runs while decStrong still holds the shared weak reference, so the object and its class pointer
// remain valid throughout onDestroy.
void LocalBinder::onLastStrongRef() {
  getClass()->onDestroy(userData_);
}

}  // namespace binder_host

extern "C" {

// Each successful call makes a distinct class, even for a descriptor already defined.
// LocalBinder::associateClass compares pointers, so a second class with an equal descriptor does
// not match binders of the first.
AIBinder_Class* AIBinder_Class_define(const char* descriptor, AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact) {
  using binder_host::gClasses;
  if (descriptor == nullptr || onCreate == nullptr || onDestroy == nullptr ||
      onTransact == nullptr) {
    return nullptr;
  }
  binder_host::ParcelPtr token(AParcel_create());
  if (!token || AParcel_writeString(token.get(), descriptor,
                                    static_cast<int32_t>(std::strlen(descriptor))) != STATUS_OK) {
    return nullptr;
  }
  // Allocation failures become a null result here, because an exception must not leave a C
  // function. A class that was built but not stored is freed by its unique_ptr.
  try {
    binder_host::ByteBuffer tokenBytes;
    // Takes the parcel's bytes without copying them; the parcel is left with an empty buffer and
    // is freed on return.
    tokenBytes.swap(token->data);
    auto clazz = std::make_unique<AIBinder_Class>(descriptor, onCreate, onDestroy, onTransact,
                                                  std::move(tokenBytes));
    std::lock_guard<std::mutex> lock(binder_host::gClassesMutex);
    if (gClasses == nullptr) gClasses = new std::vector<std::unique_ptr<AIBinder_Class>>;
    gClasses->push_back(std::move(clazz));
    return gClasses->back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump) {
  if (clazz != nullptr) clazz->onDump.store(onDump, std::memory_order_release);
}

void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand) {
  if (clazz != nullptr) {
    clazz->handleShellCommand.store(handleShellCommand, std::memory_order_release);
  }
}

const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
  return clazz == nullptr ? nullptr : clazz->descriptor.c_str();
}

AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args) {
  if (clazz == nullptr) return nullptr;
  // The user data must exist first because LocalBinder stores it in a const member. If the binder
  // then cannot be allocated, onDestroy undoes onCreate, so the two stay paired. On success the
  // caller owns the initial strong reference.
  void* userData = clazz->onCreate(args);
  AIBinder* binder = new (std::nothrow) binder_host::LocalBinder(clazz, userData);
  if (binder == nullptr) clazz->onDestroy(userData);
  return binder;
}

void AIBinder_incStrong(AIBinder* binder) {
  if (binder != nullptr) binder->incStrong();
}

void AIBinder_decStrong(AIBinder* binder) {
  if (binder != nullptr) binder->decStrong();
}

// Returns -1 for null. Otherwise the count is a snapshot that other threads may change at once, so
// it suits diagnostics, not decisions about lifetime.
int32_t AIBinder_debugGetRefCount(AIBinder* binder) {
  return binder == nullptr ? -1 : binder->strongCount();
}

bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
  return binder != nullptr && clazz != nullptr && binder->associateClass(clazz);
}

const AIBinder_Class* AIBinder_getClass(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->getClass();
}

void* AIBinder_getUserData(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->getUserData();
}

bool AIBinder_isRemote(const AIBinder* binder) {
  return binder != nullptr && binder->isRemote();
}

bool AIBinder_isAlive(const AIBinder* binder) {
  return binder != nullptr && binder->isAlive();
}

binder_status_t AIBinder_ping(AIBinder* binder) {
  return binder == nullptr ? STATUS_UNEXPECTED_NULL : binder->ping();
}

binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (numArgs != 0 && args == nullptr) return STATUS_BAD_VALUE;
  return binder->dump(fd, args, numArgs);
}

void AIBinder_markVintfStability(AIBinder* binder) {
  if (binder != nullptr) binder->markVintfStability();
}

AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder) {
  if (binder == nullptr) return nullptr;
  return new (std::nothrow) AIBinder_Weak(binder);
}

void AIBinder_Weak_delete(AIBinder_Weak* weakBinder) {
  delete weakBinder;
}

AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder) {
  // Reading the binder is valid even after its last strong reference has gone, since the weak
  // reference keeps its memory. Success gives the caller a new strong reference to release; the
  // weak one is kept.
  if (weakBinder == nullptr || !weakBinder->binder->tryIncStrong()) return nullptr;
  return weakBinder->binder;
}

binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in) {
  if (binder == nullptr || in == nullptr) return STATUS_UNEXPECTED_NULL;
  *in = nullptr;
  const AIBinder_Class* clazz = binder->getClass();
  // A request starts with its class's token, so a remote binder must have had a class associated
  // before one can be prepared.
  if (clazz == nullptr) return STATUS_INVALID_OPERATION;
  binder_host::ParcelPtr parcel(binder_host::ParcelCache::take());
  if (!parcel) return STATUS_NO_MEMORY;
  // Copies the whole token, padding included, because the receiver starts reading arguments at
  // tokenSize(), not at the shorter length it compares.
  uint8_t* room = binder_host::reserveWrite(*parcel, clazz->tokenSize());
  if (room == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(room, clazz->token.data(), clazz->tokenSize());
  parcel->position = clazz->tokenSize();
  *in = parcel.release();
  return STATUS_OK;
}

binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags) {
  binder_host::ParcelPtr request;
  // Ownership is taken before any check, so the request is freed on every return path and the
  // caller's pointer is null even after a failure.
  if (in != nullptr) request.reset(std::exchange(*in, nullptr));
  if (out == nullptr) return STATUS_UNEXPECTED_NULL;
  *out = nullptr;
  if (binder == nullptr || !request) return STATUS_UNEXPECTED_NULL;
  // Any bit outside the mask refuses the call: 0x21 (one-way plus 0x20) leaves nothing and passes,
  // while 0x02 remains and fails.
  if ((flags & ~binder_host::kAllowedTransactFlags) != 0) return STATUS_BAD_VALUE;

  if (binder_host::Observer observer = binder_host::currentObserver(); observer.fn != nullptr) {
    observer.fn(observer.cookie, binder, code, request.get(), flags);
  }

  binder_host::ParcelPtr reply(binder_host::ParcelCache::take());
  if (!reply) return STATUS_NO_MEMORY;
  // Read once so that both ordering calls get the same class, even if associateClass changes it
  // during the transaction.
  const AIBinder_Class* clazz = binder->getClass();
  const binder_host::recording::Start recording = binder_host::recording::transactionStart();
  binder_host::orderBeforeSending(clazz);
  binder_status_t status = binder->transact(code, *request, *reply, flags);
  binder_host::orderAfterReceiving(clazz);
  // Runs for failed transactions as well, and before the request is released, since it reads the
  // request's contents. A one-way call is recorded without a reply.
  binder_host::recording::recordSent(recording, *binder, code, flags, *request,
                                     (flags & FLAG_ONEWAY) != 0 ? nullptr : reply.get(), status);
  // The request's binders are released before the reply is handed out, on the caller's thread.
  request.reset();
  if (status != STATUS_OK) return status;
  // The handler leaves the position where it stopped writing; the caller reads from the start. On
  // the failure path above, the reply is dropped and the caller's pointer stays null.
  reply->position = 0;
  *out = reply.release();
  return STATUS_OK;
}

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(
    AIBinder_DeathRecipient_onBinderDied onBinderDied) {
  if (onBinderDied == nullptr) return nullptr;
  return new (std::nothrow) AIBinder_DeathRecipient(onBinderDied);
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  // The hook must run before the delete because it still receives a live recipient. Null skips the
  // hook, and deleting null does nothing.
  if (recipient != nullptr) binder_host::onDeathRecipientDeleted(recipient);
  delete recipient;
}

binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder->linkToDeath(recipient, cookie);
}

binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder->unlinkToDeath(recipient, cookie);
}

pid_t AIBinder_getCallingPid() {
  return binder_host::currentCallingIdentity().pid;
}

uid_t AIBinder_getCallingUid() {
  return binder_host::currentCallingIdentity().uid;
}

void ABinderHost_setTransactionObserver(ABinderHost_TransactionObserver observer, void* cookie) {
  std::lock_guard<std::mutex> lock(binder_host::gObserverMutex);
  binder_host::gObserver = {observer, cookie};
  // Stored while the mutex is held, so with several setters the flag matches the last pair
  // written. A null observer clears it, and transactions go back to skipping the lock.
  binder_host::gObserverSet.store(observer != nullptr, std::memory_order_release);
}

}  // extern "C"
