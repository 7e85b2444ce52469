// Remote binders: calls through the session, class association by descriptor, death links.
#include "transport/remote_binder.h"

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>

#include "transport/session.h"

namespace binder_host::transport {

// Forwards each operation on a peer's object to the session under the handle's id, and keeps the
// death links locally. A link is owned by its binder's `links_` and known weakly to a global
// registry, so that deleting a recipient can reach it without knowing the binder. Whoever clears
// `active` first decides whether the callback runs. The registry's mutex and a binder's
// `linksMutex_` are not held together, which leaves no lock order to keep.
struct DeathLink {
  DeathLink(AIBinder_DeathRecipient* r, void* c)
      : onDied(r->onBinderDied), recipient(r), cookie(c) {}
  // Copied at link time: a firing link never touches a recipient that may be deleted meanwhile.
  const AIBinder_DeathRecipient_onBinderDied onDied;
  // Serves as a key to compare with; it is not dereferenced after construction.
  AIBinder_DeathRecipient* const recipient;
  void* const cookie;
  std::atomic<bool> active{true};
};

namespace {

// Links by recipient, so that deleting a recipient unlinks it everywhere.
struct LinkRegistry {
  std::mutex mutex;
  // Weak, so the registry keeps no link alive, and a multimap because one recipient can be linked
  // to several binders or with several cookies.
  std::unordered_multimap<AIBinder_DeathRecipient*, std::weak_ptr<DeathLink>> links;
};
LinkRegistry& linkRegistry() {
  static LinkRegistry* registry = new LinkRegistry;  // outlives every thread
  return *registry;
}

// Matches by link identity, as other links of the same recipient must stay. Finding nothing is
// fine: the recipient's deletion may have removed the entry already.
void unregisterLink(const std::shared_ptr<DeathLink>& link) {
  LinkRegistry& registry = linkRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto range = registry.links.equal_range(link->recipient);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.lock() == link) {
      registry.links.erase(it);
      return;
    }
  }
}

}  // namespace

}  // namespace binder_host::transport

// Overrides the runtime's empty default: a deleted recipient is unlinked everywhere, so no
// notice reaches a cookie its owner has freed.
void binder_host::onDeathRecipientDeleted(AIBinder_DeathRecipient* recipient) {
  using namespace binder_host::transport;
  LinkRegistry& registry = linkRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto range = registry.links.equal_range(recipient);
  for (auto it = range.first; it != range.second; ++it) {
    // Only marks the link; it stays in its binder's `links_` until the next linkToDeath there
    // sweeps it out or notifyDeath skips it.
    if (std::shared_ptr<DeathLink> link = it->second.lock()) link->active.store(false);
  }
  registry.links.erase(range.first, range.second);
}

namespace binder_host::transport {

// ---- RemoteBinder ----------------------------------------------------------------------------

RemoteBinder::RemoteBinder(std::shared_ptr<Session> session, const ObjectTable* table, uint64_t id)
    : ImportedBinder(table, id), session_(std::move(session)) {}

BinderLocation RemoteBinder::location() const {
  return {session_->peerIdentity(), id()};
}

// Liveness belongs to the session, so all its handles die together.
bool RemoteBinder::isAlive() const {
  return !session_->isDead();
}

binder_status_t RemoteBinder::ping() {
  AParcel in;
  AParcel out;
  return session_->call(id(), kPingTransaction, in, &out, 0);
}

binder_status_t RemoteBinder::transact(transaction_code_t code, const AParcel& in, AParcel& out,
                                       binder_flags_t flags) {
  // The transport's own codes are not for callers to send.
  if (code > LAST_CALL_TRANSACTION && code != kPingTransaction) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  // A one-way call has no reply, so `out` is left untouched.
  if ((flags & FLAG_ONEWAY) != 0) return session_->sendOneway(id(), code, in, flags);
  return session_->call(id(), code, in, &out, flags);
}

binder_status_t RemoteBinder::dump(int fd, const char** args, uint32_t numArgs) {
  if (!session_->passesDescriptors()) return STATUS_INVALID_OPERATION;
  // A bad descriptor would break the sendmsg, and with it the session.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return STATUS_BAD_VALUE;
  // The count and the lengths travel as int32, and a larger value would turn negative in the cast.
  if (numArgs > static_cast<uint32_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  AParcel in;
  if (auto s = AParcel_writeInt32(&in, static_cast<int32_t>(numArgs)); s != STATUS_OK) return s;
  for (uint32_t i = 0; i < numArgs; ++i) {
    const size_t length = args[i] == nullptr ? 0 : std::strlen(args[i]);
    if (length > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
    // A null argument goes as an empty string, which keeps the count right: {"-a", null} is
    // written as 2, "-a", "".
    if (auto s = AParcel_writeString(&in, args[i] == nullptr ? "" : args[i],
                                     static_cast<int32_t>(length));
        s != STATUS_OK) {
      return s;
    }
  }
  AParcel out;
  return session_->call(id(), kDumpTransaction, in, &out, 0, fd);
}

// The peer is asked for the descriptor until one answer has been read, and later calls compare
// with the stored copy. A failed query is not remembered, so the next call asks again.
bool RemoteBinder::associateClass(const AIBinder_Class* clazz) {
  std::lock_guard<std::mutex> lock(descriptorMutex_);
  if (!haveDescriptor_) {
    AParcel in;
    AParcel out;
    if (session_->call(id(), kDescriptorTransaction, in, &out, 0) != STATUS_OK) return false;
    out.position = 0;
    if (::ndk::AParcel_readData(&out, &descriptor_) != STATUS_OK) return false;
    haveDescriptor_ = true;
  }
  if (descriptor_ != clazz->descriptor) return false;
  setClass(clazz);
  return true;
}

binder_status_t RemoteBinder::linkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) {
  std::shared_ptr<DeathLink> link;
  try {
    link = std::make_shared<DeathLink>(recipient, cookie);
    // Registered before the binder holds the link, so a recipient deleted in between still finds
    // it and marks it inactive. The failure path below takes the entry out again.
    LinkRegistry& registry = linkRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.links.emplace(recipient, link);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    // Checked under the lock in which notifyDeath sets `dead_` and takes the list, so a link is
    // either in that list or refused here, not added too late to fire.
    if (!dead_ && !session_->isDead()) {
      // Links of deleted recipients are dropped here rather than kept until death.
      links_.erase(
          std::remove_if(links_.begin(), links_.end(),
                         [](const std::shared_ptr<DeathLink>& l) { return !l->active.load(); }),
          links_.end());
      try {
        links_.push_back(link);
        return STATUS_OK;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  unregisterLink(link);
  return session_->isDead() ? STATUS_DEAD_OBJECT : STATUS_NO_MEMORY;
}

binder_status_t RemoteBinder::unlinkToDeath(AIBinder_DeathRecipient* recipient, void* cookie) {
  std::shared_ptr<DeathLink> link;
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    for (auto it = links_.begin(); it != links_.end(); ++it) {
      // Both recipient and cookie must match. If the same pair was linked twice, one call removes
      // only the earlier link.
      if ((*it)->recipient == recipient && (*it)->cookie == cookie && (*it)->active.load()) {
        link = std::move(*it);
        links_.erase(it);
        break;
      }
    }
    // After notifyDeath the list is empty, so a link it took is reported as dead rather than as
    // not found.
    if (!link) return dead_ ? STATUS_DEAD_OBJECT : STATUS_NAME_NOT_FOUND;
  }
  link->active.store(false);
  unregisterLink(link);
  return STATUS_OK;
}

void RemoteBinder::notifyDeath() {
  std::vector<std::shared_ptr<DeathLink>> links;
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    dead_ = true;
    // Taken out of the lock so that a callback can call linkToDeath or unlinkToDeath on this
    // binder without deadlock.
    links.swap(links_);
  }
  for (const std::shared_ptr<DeathLink>& link : links) {
    // The exchange lets a link fire at most once, and not at all if its recipient was deleted
    // before this point.
    if (link->active.exchange(false)) {
      unregisterLink(link);
      link->onDied(link->cookie);
    }
  }
}

void RemoteBinder::onLastStrongRef() {
  session_->releaseHandle(this);
}

}  // namespace binder_host::transport
