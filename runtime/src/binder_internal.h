// Internals of binder objects shared by the in-process runtime and the transport: the AIBinder
// base with its reference counts, local binders, classes, weak references, death recipients
// and the calling identity of a served transaction.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_shell.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "byte_buffer.h"

namespace binder_host {

// The only flags a transaction may carry; AIBinder_transact refuses others with STATUS_BAD_VALUE.
constexpr binder_flags_t kFlagClearBuf = 0x20;
constexpr binder_flags_t kAllowedTransactFlags = FLAG_ONEWAY | kFlagClearBuf | 0x10000000u;

// The identity reported by AIBinder_getCallingPid/Uid on this thread. The transport opens a
// CallingIdentityScope around every incoming transaction it serves; scopes nest (a handler that
// serves a nested call restores its own caller afterwards).
struct CallingIdentity {
  pid_t pid;
  uid_t uid;
};
CallingIdentity currentCallingIdentity();  // the process's own outside any scope

// Where a binder's object lives, as the recorder reports it: the process, and the object's id on
// the connection to that process (0 for an object of this process).
struct BinderLocation {
  CallingIdentity process;
  uint64_t object;
};

class CallingIdentityScope {
 public:
  explicit CallingIdentityScope(CallingIdentity identity);
  ~CallingIdentityScope();
  CallingIdentityScope(const CallingIdentityScope&) = delete;
  CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

 private:
  CallingIdentity previous_;
  bool hadPrevious_;
};

}  // namespace binder_host

// A binder class. Defined once and never freed: binders and the library keep raw pointers to it.
// The dump and shell callbacks are set after definition, possibly while other threads already use
// the class, so they are atomics.
struct AIBinder_Class {
  AIBinder_Class(const char* desc, AIBinder_Class_onCreate create, AIBinder_Class_onDestroy destroy,
                 AIBinder_Class_onTransact transact, binder_host::ByteBuffer interfaceToken)
      : descriptor(desc),
        token(std::move(interfaceToken)),
        onCreate(create),
        onDestroy(destroy),
        onTransact(transact) {}

  // What a request of this class starts with and where its arguments begin.
  size_t tokenSize() const { return token.size(); }
  // The bytes a local binder compares: the token without its trailing padding, which no reader
  // of a String looks at.
  size_t tokenCheckedSize() const { return sizeof(int32_t) + descriptor.size() + 1; }

  const std::string descriptor;
  // The descriptor as the parcel writes a String, made once when the class is defined: every
  // request starts with it (AIBinder_prepareTransaction copies it, LocalBinder::transact compares
  // it in place).
  const binder_host::ByteBuffer token;
  const AIBinder_Class_onCreate onCreate;
  const AIBinder_Class_onDestroy onDestroy;
  const AIBinder_Class_onTransact onTransact;
  std::atomic<AIBinder_onDump> onDump{nullptr};
  std::atomic<AIBinder_handleShellCommand> handleShellCommand{nullptr};
};

// A binder object: a LocalBinder made by AIBinder_new, or a remote handle made by the transport.
//
// Lifetime: a strong count and a weak count, both atomic. The weak count holds one extra reference
// for "some strong reference exists" (dropped after the last strong one), so the memory is freed
// when the last strong AND last weak reference are gone. When the strong count reaches zero,
// onLastStrongRef() runs exactly once on the releasing thread, with no runtime lock held; a
// binder whose strong count has reached zero can never be revived (tryIncStrong refuses).
struct AIBinder {
 public:
  AIBinder(const AIBinder&) = delete;
  AIBinder& operator=(const AIBinder&) = delete;

  // Needs a strong reference already held by the caller.
  void incStrong() { strong_.fetch_add(1, std::memory_order_relaxed); }
  void decStrong();
  // For a caller that holds only a weak reference: false once the binder is gone.
  bool tryIncStrong();
  void incWeak() { weak_.fetch_add(1, std::memory_order_relaxed); }
  void decWeak();
  int32_t strongCount() const { return strong_.load(std::memory_order_relaxed); }

  // The class this binder was associated with: its own for a local binder, the last one
  // associateClass accepted for a remote one, else null.
  const AIBinder_Class* getClass() const { return class_.load(std::memory_order_acquire); }
  void markVintfStability() { vintfStable_.store(true, std::memory_order_relaxed); }
  bool isVintfStable() const { return vintfStable_.load(std::memory_order_relaxed); }

  virtual bool isRemote() const = 0;
  virtual bool isAlive() const = 0;
  virtual binder_status_t ping() = 0;
  // `in` is a complete request (interface token first, any position); `out` is an empty reply
  // that the callee fills (left empty for FLAG_ONEWAY). The code and flags have been checked by
  // AIBinder_transact; the runtime's own codes reach here too (runtime_transactions.h).
  virtual binder_status_t transact(transaction_code_t code, const AParcel& in, AParcel& out,
                                   binder_flags_t flags) = 0;
  virtual binder_status_t dump(int fd, const char** args, uint32_t numArgs) = 0;
  // Decides whether the binder serves `clazz` (not null); on success records it as the class.
  virtual bool associateClass(const AIBinder_Class* clazz) = 0;
  virtual binder_status_t linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) = 0;
  virtual binder_status_t unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) = 0;
  virtual void* getUserData() const = 0;
  // This process and 0, unless the object lives in another process.
  virtual binder_host::BinderLocation location() const;

 protected:
  explicit AIBinder(const AIBinder_Class* clazz) : class_(clazz) {}
  virtual ~AIBinder() = default;
  virtual void onLastStrongRef() = 0;
  void setClass(const AIBinder_Class* clazz) { class_.store(clazz, std::memory_order_release); }

 private:
  std::atomic<int32_t> strong_{1};
  std::atomic<int32_t> weak_{1};
  std::atomic<const AIBinder_Class*> class_;
  std::atomic<bool> vintfStable_{false};
};

namespace binder_host {

// The binder of an object in this process. Transactions run the class's handler on the calling
// thread (the caller's for local calls, a transport thread for incoming ones).
class LocalBinder final : public AIBinder {
 public:
  LocalBinder(const AIBinder_Class* clazz, void* userData) : AIBinder(clazz), userData_(userData) {}

  bool isRemote() const override { return false; }
  bool isAlive() const override { return true; }
  binder_status_t ping() override { return STATUS_OK; }
  // Checks the interface token, then runs the handler with `in` positioned after it. This is
  // also the entry point of the transport for incoming transactions.
  binder_status_t transact(transaction_code_t code, const AParcel& in, AParcel& out,
                           binder_flags_t flags) override;
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override;
  binder_status_t handleShellCommand(int in, int out, int err, const char** argv, uint32_t argc);
  bool associateClass(const AIBinder_Class* clazz) override { return clazz == getClass(); }
  binder_status_t linkToDeath(AIBinder_DeathRecipient*, void*) override {
    return STATUS_INVALID_OPERATION;
  }
  binder_status_t unlinkToDeath(AIBinder_DeathRecipient*, void*) override {
    return STATUS_INVALID_OPERATION;
  }
  void* getUserData() const override { return userData_; }

 protected:
  void onLastStrongRef() override;

 private:
  void* const userData_;
};

// Strong reference owner for runtime code (the public ndk::SpAIBinder is deliberately minimal).
class StrongBinder {
 public:
  StrongBinder() = default;
  static StrongBinder adopt(AIBinder* binder) { return StrongBinder(binder); }
  static StrongBinder retain(AIBinder* binder) {
    if (binder != nullptr) binder->incStrong();
    return StrongBinder(binder);
  }
  StrongBinder(const StrongBinder& other) : binder_(other.binder_) {
    if (binder_ != nullptr) binder_->incStrong();
  }
  StrongBinder(StrongBinder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  StrongBinder& operator=(StrongBinder other) noexcept {
    std::swap(binder_, other.binder_);
    return *this;
  }
  ~StrongBinder() {
    if (binder_ != nullptr) binder_->decStrong();
  }
  AIBinder* get() const { return binder_; }
  AIBinder* operator->() const { return binder_; }
  explicit operator bool() const { return binder_ != nullptr; }
  // Hands the reference to the caller.
  [[nodiscard]] AIBinder* release() { return std::exchange(binder_, nullptr); }

 private:
  explicit StrongBinder(AIBinder* binder) : binder_(binder) {}
  AIBinder* binder_ = nullptr;
};

}  // namespace binder_host

// Holds a weak reference; promote goes through AIBinder::tryIncStrong.
struct AIBinder_Weak {
  explicit AIBinder_Weak(AIBinder* b) : binder(b) { binder->incWeak(); }
  ~AIBinder_Weak() { binder->decWeak(); }
  AIBinder_Weak(const AIBinder_Weak&) = delete;
  AIBinder_Weak& operator=(const AIBinder_Weak&) = delete;
  AIBinder* const binder;
};

// Only the callback lives here; which binders a recipient is linked to is the transport's
// bookkeeping (links are keyed by recipient and cookie).
struct AIBinder_DeathRecipient {
  explicit AIBinder_DeathRecipient(AIBinder_DeathRecipient_onBinderDied died)
      : onBinderDied(died) {}
  const AIBinder_DeathRecipient_onBinderDied onBinderDied;
};

namespace binder_host {
// Called by AIBinder_DeathRecipient_delete before it frees the recipient, so that the transport
// can drop the recipient's links first. Empty (weak) in the runtime; the transport defines it.
void onDeathRecipientDeleted(AIBinder_DeathRecipient* recipient);
}  // namespace binder_host
