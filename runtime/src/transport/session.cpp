// Sessions and remote binders of the host transport (see session.h for the design).
#include "transport/session.h"

#include <android/binder_parcel.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace binder_host::transport {

struct DeathLink {
  DeathLink(AIBinder_DeathRecipient* r, void* c)
      : onDied(r->onBinderDied), recipient(r), cookie(c) {}
  // Copied at link time: a firing link never touches a recipient that may be deleted meanwhile.
  const AIBinder_DeathRecipient_onBinderDied onDied;
  AIBinder_DeathRecipient* const recipient;
  void* const cookie;
  std::atomic<bool> active{true};
};

namespace {

// Links by recipient, so that deleting a recipient unlinks it everywhere.
struct LinkRegistry {
  std::mutex mutex;
  std::unordered_multimap<AIBinder_DeathRecipient*, std::weak_ptr<DeathLink>> links;
};
LinkRegistry& linkRegistry() {
  static LinkRegistry* registry = new LinkRegistry;  // outlives every thread
  return *registry;
}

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

// The channels this thread is serving, innermost last: a two-way call to the same peer from a
// handler goes back over the channel of the call being served.
struct Serving {
  Session* session;
  Channel* channel;
};
thread_local std::vector<Serving> tServing;
thread_local const Session* tSessionThread = nullptr;

class ServingScope {
 public:
  ServingScope(Session* session, Channel* channel) : active_(channel != nullptr) {
    if (active_) tServing.push_back({session, channel});
  }
  ~ServingScope() {
    if (active_) tServing.pop_back();
  }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  const bool active_;
};

class SessionThreadScope {
 public:
  explicit SessionThreadScope(const Session* session)
      : previous_(std::exchange(tSessionThread, session)) {}
  ~SessionThreadScope() { tSessionThread = previous_; }
  SessionThreadScope(const SessionThreadScope&) = delete;
  SessionThreadScope& operator=(const SessionThreadScope&) = delete;

 private:
  const Session* const previous_;
};

// `length` counts the terminating NUL, which lands on the string's own terminator.
// The data buffers of the last parcels this thread served, lent to the next ones: a reply goes
// out the moment its handler returns, and an allocation less before that shows in every round
// trip. A nested transaction served meanwhile finds no spare and allocates its own.
thread_local std::vector<uint8_t> tSpareIn;
thread_local std::vector<uint8_t> tSpareOut;
constexpr size_t kMaxSpareCapacity = 64 << 10;

class SpareData {
 public:
  SpareData(AParcel* parcel, std::vector<uint8_t>* spare) : parcel_(parcel), spare_(spare) {
    parcel_->data.swap(*spare_);
    parcel_->data.clear();
  }
  ~SpareData() {
    if (parcel_->data.capacity() <= kMaxSpareCapacity && spare_->capacity() == 0) {
      parcel_->data.clear();
      parcel_->data.swap(*spare_);
    }
  }
  SpareData(const SpareData&) = delete;
  SpareData& operator=(const SpareData&) = delete;

 private:
  AParcel* const parcel_;
  std::vector<uint8_t>* const spare_;
};

bool stringAllocator(void* data, int32_t length, char** buffer) {
  auto* s = static_cast<std::string*>(data);
  if (length <= 0) return false;
  try {
    s->resize(static_cast<size_t>(length) - 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  *buffer = s->data();
  return true;
}

[[nodiscard]] binder_status_t readString(const AParcel& parcel, std::string* out) {
  return AParcel_readString(&parcel, out, stringAllocator);
}

constexpr size_t kMaxQueuedBytes = 4u << 20;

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
    if (std::shared_ptr<DeathLink> link = it->second.lock()) link->active.store(false);
  }
  registry.links.erase(range.first, range.second);
}

namespace binder_host::transport {

// ---- RemoteBinder ----------------------------------------------------------------------------

RemoteBinder::RemoteBinder(std::shared_ptr<Session> session, uint64_t id)
    : AIBinder(nullptr), session_(std::move(session)), id_(id) {}

bool RemoteBinder::isAlive() const {
  return !session_->isDead();
}

binder_status_t RemoteBinder::ping() {
  AParcel in;
  AParcel out;
  return session_->call(id_, kPingTransaction, in, &out, 0);
}

binder_status_t RemoteBinder::transact(transaction_code_t code, const AParcel& in, AParcel& out,
                                       binder_flags_t flags) {
  // The transport's own codes are not for callers to send.
  if (code > LAST_CALL_TRANSACTION && code != kPingTransaction) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  if ((flags & FLAG_ONEWAY) != 0) return session_->sendOneway(id_, code, in, flags);
  return session_->call(id_, code, in, &out, flags);
}

binder_status_t RemoteBinder::dump(int fd, const char** args, uint32_t numArgs) {
  // A bad descriptor would break the sendmsg, and with it the session.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return STATUS_BAD_VALUE;
  if (numArgs > static_cast<uint32_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  AParcel in;
  if (auto s = AParcel_writeInt32(&in, static_cast<int32_t>(numArgs)); s != STATUS_OK) return s;
  for (uint32_t i = 0; i < numArgs; ++i) {
    const size_t length = args[i] == nullptr ? 0 : std::strlen(args[i]);
    if (length > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
    if (auto s = AParcel_writeString(&in, args[i] == nullptr ? "" : args[i],
                                     static_cast<int32_t>(length));
        s != STATUS_OK) {
      return s;
    }
  }
  AParcel out;
  return session_->call(id_, kDumpTransaction, in, &out, 0, fd);
}

bool RemoteBinder::associateClass(const AIBinder_Class* clazz) {
  std::lock_guard<std::mutex> lock(descriptorMutex_);
  if (!haveDescriptor_) {
    AParcel in;
    AParcel out;
    if (session_->call(id_, kDescriptorTransaction, in, &out, 0) != STATUS_OK) return false;
    out.position = 0;
    if (readString(out, &descriptor_) != STATUS_OK) return false;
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
    LinkRegistry& registry = linkRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.links.emplace(recipient, link);
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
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
      if ((*it)->recipient == recipient && (*it)->cookie == cookie && (*it)->active.load()) {
        link = std::move(*it);
        links_.erase(it);
        break;
      }
    }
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
    links.swap(links_);
  }
  for (const std::shared_ptr<DeathLink>& link : links) {
    if (link->active.exchange(false)) {
      unregisterLink(link);
      link->onDied(link->cookie);
    }
  }
}

void RemoteBinder::onLastStrongRef() {
  session_->releaseHandle(this);
}

// ---- Session: objects ------------------------------------------------------------------------

Session::Session(UniqueFd socket, StrongBinder root)
    : primary_(std::move(socket)), root_(std::move(root)) {}

Session::~Session() = default;

std::shared_ptr<Session> Session::create(UniqueFd socket, StrongBinder root) {
  std::shared_ptr<Session> session(new (std::nothrow) Session(std::move(socket), std::move(root)));
  if (session) (void)setPassCredentials(session->primary_.get(), true);
  return session;
}

binder_status_t Session::exportObjects(const AParcel& parcel, std::vector<WireObject>* objects) {
  if (parcel.data.size() > kMaxDataSize || parcel.objects.size() > kMaxObjects) {
    return STATUS_FAILED_TRANSACTION;
  }
  objects->clear();
  if (parcel.objects.empty()) return STATUS_OK;
  for (const AParcel::Object& o : parcel.objects) {
    if (!o.binder) return STATUS_BAD_VALUE;
    // A handle of a third process cannot be forwarded: only its own session knows the object.
    if (o.binder->isRemote() && &static_cast<RemoteBinder*>(o.binder.get())->session() != this) {
      return STATUS_INVALID_OPERATION;
    }
  }
  try {
    objects->reserve(parcel.objects.size());
    std::lock_guard<std::mutex> lock(objectsMutex_);
    if (isDead()) return STATUS_DEAD_OBJECT;
    for (const AParcel::Object& o : parcel.objects) {
      AIBinder* binder = o.binder.get();
      if (binder->isRemote()) {
        auto* handle = static_cast<RemoteBinder*>(binder);
        ++handle->returned_;
        objects->push_back({o.offset, kReceiverObject, handle->id()});
        continue;
      }
      auto it = exports_.find(binder);
      if (it == exports_.end()) {
        const uint64_t id = nextExportId_++;
        it = exports_.emplace(binder, Export{id, 0, 0, 0, StrongBinder::retain(binder)}).first;
        exportIds_.emplace(id, binder);
      }
      ++it->second.sent;
      objects->push_back({o.offset, kSenderObject, it->second.id});
    }
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  return STATUS_OK;
}

StrongBinder Session::importHandle(uint64_t id) {
  std::lock_guard<std::mutex> lock(objectsMutex_);
  if (isDead()) return {};
  auto it = imports_.find(id);
  if (it != imports_.end() && it->second->tryIncStrong()) {
    ++it->second->received_;
    return StrongBinder::adopt(it->second);
  }
  // Either new, or the old handle is on its way out (it reports its own count when it goes).
  auto* handle = new (std::nothrow) RemoteBinder(shared_from_this(), id);
  if (handle == nullptr) return {};
  imports_[id] = handle;
  return StrongBinder::adopt(handle);
}

StrongBinder Session::findExport(uint64_t id, bool returned) {
  StrongBinder done;  // released after the lock
  std::lock_guard<std::mutex> lock(objectsMutex_);
  auto idIt = exportIds_.find(id);
  if (idIt == exportIds_.end()) return {};
  StrongBinder result = StrongBinder::retain(idIt->second);
  if (returned) {
    auto it = exports_.find(idIt->second);
    Export& e = it->second;
    ++e.returnsSeen;
    if (e.sent == 0 && e.returnsSeen >= e.returnsAnnounced) {
      done = std::move(e.binder);
      exports_.erase(it);
      exportIds_.erase(idIt);
    }
  }
  return result;
}

void Session::releaseHandle(RemoteBinder* handle) {
  WireRelease release{handle->id(), 0, 0};
  {
    std::lock_guard<std::mutex> lock(objectsMutex_);
    auto it = imports_.find(handle->id());
    if (it != imports_.end() && it->second == handle) imports_.erase(it);
    if (isDead()) return;
    release.count = handle->received_;
    release.returned = handle->returned_;
  }
  const FrameHeader header{kFrameMagic, kRelease, 0, 0, 0, 0, sizeof release, 0, 0};
  (void)writePrimary(header, &release, nullptr, UniqueFd());
}

bool Session::applyReleases(const std::vector<WireRelease>& releases) {
  std::vector<StrongBinder> drop;  // released after the lock
  drop.reserve(releases.size());
  std::lock_guard<std::mutex> lock(objectsMutex_);
  for (const WireRelease& r : releases) {
    auto idIt = exportIds_.find(r.id);
    if (idIt == exportIds_.end()) return false;
    auto it = exports_.find(idIt->second);
    Export& e = it->second;
    if (r.count > e.sent) return false;
    e.sent -= r.count;
    e.returnsAnnounced += r.returned;
    if (e.sent == 0 && e.returnsSeen >= e.returnsAnnounced) {
      drop.push_back(std::move(e.binder));
      exports_.erase(it);
      exportIds_.erase(idIt);
    }
  }
  return true;
}

bool Session::importParcel(const Frame& frame, AParcel* parcel) {
  try {
    parcel->data.assign(frame.data, frame.data + frame.header.dataSize);
    parcel->position = 0;
    parcel->objects.clear();
    parcel->objects.reserve(frame.objects.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const WireObject& o : frame.objects) {
    StrongBinder binder =
        o.kind == kSenderObject ? importHandle(o.id) : findExport(o.id, /*returned=*/true);
    // An id the peer was never given: the peer is broken or hostile.
    if (!binder) return false;
    parcel->objects.push_back({o.offset, std::move(binder)});
  }
  return true;
}

// ---- Session: writing ------------------------------------------------------------------------

bool Session::writeFrame(int fd, const FrameHeader& header, const void* data,
                         const std::vector<WireObject>* objects, int fdToSend) {
  const iovec iov[3] = {
      {const_cast<FrameHeader*>(&header), sizeof header},
      {const_cast<void*>(data), header.dataSize},
      {objects == nullptr ? nullptr : const_cast<WireObject*>(objects->data()),
       header.objectCount * sizeof(WireObject)},
  };
  return sendAll(fd, iov, 3, fdToSend >= 0 ? &fdToSend : nullptr, fdToSend >= 0 ? 1 : 0, false);
}

binder_status_t Session::writePrimary(const FrameHeader& header, const void* data,
                                      const std::vector<WireObject>* objects, UniqueFd fd) {
  std::unique_lock<std::mutex> lock(writeMutex_);
  writeSpace_.wait(lock, [&] { return outQueue_.size() < kMaxQueuedBytes || isDead(); });
  if (isDead()) return STATUS_DEAD_OBJECT;
  try {
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    outQueue_.insert(outQueue_.end(), h, h + sizeof header);
    if (header.dataSize != 0) {
      const auto* d = static_cast<const uint8_t*>(data);
      outQueue_.insert(outQueue_.end(), d, d + header.dataSize);
    }
    if (header.objectCount != 0) {
      const auto* o = reinterpret_cast<const uint8_t*>(objects->data());
      outQueue_.insert(outQueue_.end(), o, o + header.objectCount * sizeof(WireObject));
    }
    if (fd.valid()) outFds_.push_back(std::move(fd));
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  if (writing_) return STATUS_OK;  // the thread writing now takes ours along

  writing_ = true;
  bool ok = true;
  std::vector<UniqueFd> fds;
  while (ok && !outQueue_.empty()) {
    outFlushing_.swap(outQueue_);
    fds.swap(outFds_);
    lock.unlock();
    writeSpace_.notify_all();
    std::vector<int> raw;
    for (const UniqueFd& f : fds) raw.push_back(f.get());
    const iovec iov{outFlushing_.data(), outFlushing_.size()};
    ok = sendAll(primary_.get(), &iov, 1, raw.data(), raw.size(), false);
    outFlushing_.clear();
    fds.clear();
    lock.lock();
  }
  writing_ = false;
  lock.unlock();
  writeSpace_.notify_all();
  if (!ok) {
    close();
    return STATUS_DEAD_OBJECT;
  }
  return STATUS_OK;
}

binder_status_t Session::sendOneway(uint64_t target, transaction_code_t code, const AParcel& in,
                                    binder_flags_t flags) {
  std::vector<WireObject> objects;
  if (auto s = exportObjects(in, &objects); s != STATUS_OK) return s;
  const FrameHeader header{kFrameMagic,
                           kTransaction,
                           0,
                           0,
                           code,
                           flags,
                           static_cast<uint32_t>(in.data.size()),
                           static_cast<uint32_t>(objects.size()),
                           target};
  return writePrimary(header, in.data.data(), &objects, UniqueFd());
}

// ---- Session: two-way calls ------------------------------------------------------------------

binder_status_t Session::acquireChannel(std::shared_ptr<Channel>* out) {
  {
    std::unique_lock<std::mutex> lock(channelsMutex_);
    while (true) {
      if (isDead()) return STATUS_DEAD_OBJECT;
      if (!idleChannels_.empty()) {
        *out = std::move(idleChannels_.back());
        idleChannels_.pop_back();
        return STATUS_OK;
      }
      if (ownChannels_ < ABINDER_HOST_MAX_THREADS_PER_SESSION) break;
      channelFree_.wait(lock);
    }
    ++ownChannels_;
  }
  auto giveBack = [this] {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    --ownChannels_;
    channelFree_.notify_one();
  };
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    giveBack();
    return STATUS_NO_MEMORY;
  }
  UniqueFd far(sv[1]);
  std::shared_ptr<Channel> channel;
  try {
    channel = std::make_shared<Channel>(UniqueFd(sv[0]));
    std::lock_guard<std::mutex> lock(channelsMutex_);
    if (isDead()) return STATUS_DEAD_OBJECT;
    allChannels_.push_back(channel);
  } catch (const std::bad_alloc&) {
    giveBack();
    return STATUS_NO_MEMORY;
  }
  const FrameHeader offer{kFrameMagic, kChannel, 1, 0, 0, 0, 0, 0, 0};
  if (auto s = writePrimary(offer, nullptr, nullptr, std::move(far)); s != STATUS_OK) return s;
  *out = std::move(channel);
  return STATUS_OK;
}

void Session::releaseChannel(std::shared_ptr<Channel> channel) {
  std::lock_guard<std::mutex> lock(channelsMutex_);
  if (isDead()) return;
  try {
    idleChannels_.push_back(std::move(channel));
  } catch (const std::bad_alloc&) {
    return;  // the channel is lost; the count keeps its slot, which only lowers the limit
  }
  channelFree_.notify_one();
}

binder_status_t Session::call(uint64_t target, transaction_code_t code, const AParcel& in,
                              AParcel* out, binder_flags_t flags, int fdToSend) {
  if (isDead()) return STATUS_DEAD_OBJECT;
  std::vector<WireObject> objects;
  if (auto s = exportObjects(in, &objects); s != STATUS_OK) return s;

  Channel* channel = nullptr;
  for (auto it = tServing.rbegin(); it != tServing.rend(); ++it) {
    if (it->session == this) {
      channel = it->channel;
      break;
    }
  }
  std::shared_ptr<Channel> pooled;
  if (channel == nullptr) {
    if (auto s = acquireChannel(&pooled); s != STATUS_OK) return s;
    channel = pooled.get();
  }

  const FrameHeader header{kFrameMagic,
                           kTransaction,
                           static_cast<uint8_t>(fdToSend >= 0 ? 1 : 0),
                           0,
                           code,
                           flags,
                           static_cast<uint32_t>(in.data.size()),
                           static_cast<uint32_t>(objects.size()),
                           target};
  if (!writeFrame(channel->fd.get(), header, in.data.data(), &objects, fdToSend)) {
    close();
    return STATUS_DEAD_OBJECT;
  }
  while (true) {
    if (channel->reader.next(channel->fd.get(), &channel->frame) != FrameReader::Result::kFrame) {
      close();
      return STATUS_DEAD_OBJECT;
    }
    const Frame& frame = channel->frame;
    if (frame.header.kind == kReply) {
      const auto status = static_cast<binder_status_t>(frame.header.code);
      if (status == STATUS_OK && !importParcel(frame, out)) {
        close();
        return STATUS_DEAD_OBJECT;
      }
      if (pooled) releaseChannel(std::move(pooled));
      return status;
    }
    // The peer's handler calls back while we wait: serve it on this thread.
    if (frame.header.kind != kTransaction || !serveTransaction(frame, channel)) {
      close();
      return STATUS_DEAD_OBJECT;
    }
  }
}

// ---- Session: serving ------------------------------------------------------------------------

bool Session::serveTransaction(const Frame& frame, Channel* channel) {
  // Nested calls made by the handler reuse the channel's frame: take what is needed first.
  const FrameHeader h = frame.header;
  const bool oneway = channel == nullptr;
  if ((h.flags & ~kAllowedTransactFlags) != 0 || ((h.flags & FLAG_ONEWAY) != 0) != oneway) {
    return false;
  }
  const bool isDump = h.code == kDumpTransaction;
  if (isDump != (h.fdCount == 1) || (isDump && oneway)) return false;
  UniqueFd fd;
  if (isDump) {
    fd = channel->reader.takeFd();
    if (!fd.valid()) return false;
  }
  StrongBinder target = findExport(h.target, /*returned=*/false);
  if (!target) return false;
  AParcel in;
  AParcel out;
  SpareData spareIn(&in, &tSpareIn);
  SpareData spareOut(&out, &tSpareOut);
  if (!importParcel(frame, &in)) return false;

  binder_status_t status;
  {
    CallingIdentityScope identity(peerIdentity_);
    ServingScope serving(this, channel);
    auto* local = static_cast<LocalBinder*>(target.get());
    if (isDump) {
      int32_t count = 0;
      status = AParcel_readInt32(&in, &count);
      std::vector<std::string> args;
      if (status == STATUS_OK && (count < 0 || static_cast<size_t>(count) > remaining(in) / 4)) {
        status = STATUS_BAD_VALUE;
      }
      for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
        args.emplace_back();
        status = readString(in, &args.back());
      }
      if (status == STATUS_OK) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        status = local->dump(fd.get(), argv.data(), static_cast<uint32_t>(argv.size()));
      }
    } else if (h.code == kDescriptorTransaction) {
      const std::string& descriptor = local->getClass()->descriptor;
      status =
          AParcel_writeString(&out, descriptor.data(), static_cast<int32_t>(descriptor.size()));
    } else {
      status = local->transact(h.code, in, out, h.flags);
    }
  }
  if (oneway) return true;

  std::vector<WireObject> objects;
  if (status == STATUS_OK) status = exportObjects(out, &objects);
  const bool ok = status == STATUS_OK;
  const FrameHeader reply{kFrameMagic,
                          kReply,
                          0,
                          0,
                          static_cast<uint32_t>(status),
                          0,
                          ok ? static_cast<uint32_t>(out.data.size()) : 0u,
                          ok ? static_cast<uint32_t>(objects.size()) : 0u,
                          0};
  return writeFrame(channel->fd.get(), reply, out.data.data(), &objects, -1);
}

bool Session::acceptChannel(UniqueFd fd) {
  if (!fd.valid()) return false;
  std::lock_guard<std::mutex> lock(channelsMutex_);
  if (isDead()) return true;
  if (servedChannels_ >= ABINDER_HOST_MAX_THREADS_PER_SESSION) return false;
  try {
    auto channel = std::make_shared<Channel>(std::move(fd));
    allChannels_.push_back(channel);
    servingThreads_.emplace_back(&Session::serveChannel, this, std::move(channel));
  } catch (const std::exception&) {
    return false;  // out of memory or threads: the session cannot go on as promised
  }
  ++servedChannels_;
  return true;
}

// Serving threads run on `this` without owning it: the reader thread owns the session and joins
// them before it lets go.
void Session::serveChannel(std::shared_ptr<Channel> channel) {
  SessionThreadScope scope(this);
  while (channel->reader.next(channel->fd.get(), &channel->frame) == FrameReader::Result::kFrame &&
         channel->frame.header.kind == kTransaction &&
         serveTransaction(channel->frame, channel.get())) {
  }
  // A channel ends only when its peer or the session does.
  close();
}

// ---- Session: lifecycle ----------------------------------------------------------------------

binder_status_t Session::handshake(int timeoutMs) {
  binder_status_t status = STATUS_OK;
  bool sent = false;
  std::vector<WireObject> objects;
  uint64_t rootId = 0;
  if (root_) {
    AParcel rootParcel;
    status = AParcel_writeStrongBinder(&rootParcel, root_.get());
    if (status == STATUS_OK) status = exportObjects(rootParcel, &objects);
    if (status == STATUS_OK) rootId = objects.front().id;
  }
  if (status == STATUS_OK) {
    objects.clear();
    if (rootId != 0) objects.push_back({0, kSenderObject, rootId});
    const FrameHeader hello{kFrameMagic,
                            kHello,
                            0,
                            0,
                            kProtocolVersion,
                            0,
                            0,
                            static_cast<uint32_t>(objects.size()),
                            0};
    const iovec iov[2] = {{const_cast<FrameHeader*>(&hello), sizeof hello},
                          {objects.data(), objects.size() * sizeof(WireObject)}};
    // A server that refuses us may have closed before our hello went out: its refusal is
    // still there to read.
    sent = sendAll(primary_.get(), iov, 2, nullptr, 0, /*withCredentials=*/true);
  }
  if (status == STATUS_OK) {
    Frame frame;
    switch (primaryReader_.next(primary_.get(), &frame, nullptr, timeoutMs)) {
      case FrameReader::Result::kFrame:
        if (frame.header.kind != kHello || frame.header.code != kProtocolVersion) {
          status = STATUS_BAD_VALUE;
        } else if ((frame.header.flags & kHelloRefused) != 0) {
          status = STATUS_WOULD_BLOCK;
        } else if (!sent) {
          status = STATUS_DEAD_OBJECT;
        } else if (!handleHello(frame, primaryReader_.credentials())) {
          status = STATUS_BAD_VALUE;
        }
        break;
      case FrameReader::Result::kTimedOut:
        status = STATUS_TIMED_OUT;
        break;
      case FrameReader::Result::kMalformed:
        status = STATUS_BAD_VALUE;
        break;
      default:
        status = STATUS_DEAD_OBJECT;
        break;
    }
  }
  root_ = StrongBinder();
  if (status != STATUS_OK) {
    close();
    teardown();
  }
  return status;
}

bool Session::handleHello(const Frame& frame, const PeerCredentials& credentials) {
  PeerCredentials peer = credentials.valid ? credentials : socketPeerCredentials(primary_.get());
  if (!peer.valid) return false;
  peerIdentity_ = {peer.pid, peer.uid};
  (void)setPassCredentials(primary_.get(), false);
  if (!frame.objects.empty()) {
    peerRoot_ = importHandle(frame.objects.front().id);
    if (!peerRoot_) return false;
  }
  return true;
}

StrongBinder Session::takePeerRoot() {
  return std::move(peerRoot_);
}

void Session::run(bool handshakeFirst) {
  SessionThreadScope scope(this);
  if (handshakeFirst && handshake(kHandshakeTimeoutMs) != STATUS_OK) return;
  Frame frame;
  while (primaryReader_.next(primary_.get(), &frame) == FrameReader::Result::kFrame) {
    bool ok = false;
    switch (frame.header.kind) {
      case kTransaction:
        ok = frame.header.fdCount == 0 && serveTransaction(frame, nullptr);
        break;
      case kRelease:
        ok = applyReleases(frame.releases);
        break;
      case kChannel:
        ok = acceptChannel(primaryReader_.takeFd());
        break;
      default:
        break;
    }
    if (!ok) break;
  }
  teardown();
}

void Session::close() {
  if (dead_.exchange(true, std::memory_order_acq_rel)) return;
  {
    // Under the lock that teardown holds to close the socket.
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (primary_.valid()) ::shutdown(primary_.get(), SHUT_RDWR);
  }
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    for (const std::shared_ptr<Channel>& channel : allChannels_) {
      ::shutdown(channel->fd.get(), SHUT_RDWR);
    }
    channelFree_.notify_all();
  }
  writeSpace_.notify_all();
}

void Session::teardown() {
  close();
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<Channel>> channels;
  {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    threads.swap(servingThreads_);
    channels.swap(allChannels_);
    idleChannels_.clear();
  }
  for (std::thread& t : threads) t.join();
  channels.clear();

  // Death notices first, so recipients learn before the peer's references to ours go.
  std::vector<StrongBinder> handles;
  std::vector<StrongBinder> exported;
  {
    std::lock_guard<std::mutex> lock(objectsMutex_);
    for (auto& entry : imports_) {
      if (entry.second->tryIncStrong()) handles.push_back(StrongBinder::adopt(entry.second));
    }
    for (auto& entry : exports_) exported.push_back(std::move(entry.second.binder));
    exports_.clear();
    exportIds_.clear();
  }
  for (const StrongBinder& handle : handles)
    static_cast<RemoteBinder*>(handle.get())->notifyDeath();
  handles.clear();
  exported.clear();
  peerRoot_ = StrongBinder();
  {
    // Nothing reads it any more and every writer finds the session dead: the socket can go
    // once a write in progress is done with it.
    std::unique_lock<std::mutex> lock(writeMutex_);
    writeSpace_.wait(lock, [this] { return !writing_; });
    primary_.reset();
    outQueue_.clear();
    outFds_.clear();
  }

  std::lock_guard<std::mutex> lock(endedMutex_);
  ended_ = true;
  endedCv_.notify_all();
}

bool Session::hasEnded() const {
  std::lock_guard<std::mutex> lock(endedMutex_);
  return ended_;
}

void Session::waitEnded() {
  std::unique_lock<std::mutex> lock(endedMutex_);
  endedCv_.wait(lock, [this] { return ended_; });
}

bool Session::onSessionThread() const {
  return tSessionThread == this;
}

}  // namespace binder_host::transport
