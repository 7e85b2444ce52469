// Sessions of the host transport (see session.h for the design).
#include "transport/session.h"

#include <android/binder_parcel.h>

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

#include "recorder_internal.h"
#include "runtime_transactions.h"
#include "transport/debug_log.h"
#include "transport/dump_relay.h"
#include "transport/refusal.h"
#include "transport/remote_binder.h"

namespace binder_host::transport {

namespace {

// The channels this thread is serving, innermost last: a two-way call to the same peer from a
// handler goes back over the channel of the call being served.
struct Serving {
  // Both pointers are borrowed: ServingScope pops the entry before invoke() returns, while the
  // caller of invoke() still holds the session and the channel.
  Session* session;
  Channel* channel;
};
thread_local std::vector<Serving> tServing;
// Transactions this thread is serving, one-way ones included: such a thread never waits for
// one-way room (the peer may be waiting on it).
thread_local int tServingDepth = 0;
thread_local const Session* tSessionThread = nullptr;
thread_local const Link* tCallingLink = nullptr;

// Whose transaction the thread serves, for who the caller is beyond its pid and uid.
class CallingLinkScope {
 public:
  explicit CallingLinkScope(const Link* link) : previous_(std::exchange(tCallingLink, link)) {}
  ~CallingLinkScope() { tCallingLink = previous_; }
  CallingLinkScope(const CallingLinkScope&) = delete;
  CallingLinkScope& operator=(const CallingLinkScope&) = delete;

 private:
  const Link* const previous_;
};

// Marks this thread as serving for the length of one invoke(). One-way transactions pass a null
// channel: they raise the depth, but leave no entry that call() could send a nested two-way call
// over.
class ServingScope {
 public:
  ServingScope(Session* session, Channel* channel) : pushed_(channel != nullptr) {
    // Pushed before the depth goes up: if push_back throws, the destructor does not run, and a
    // depth already raised would stay raised for the life of the thread.
    if (pushed_) tServing.push_back({session, channel});
    ++tServingDepth;
  }
  ~ServingScope() {
    if (pushed_) tServing.pop_back();
    --tServingDepth;
  }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  const bool pushed_;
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

// The data buffers of the last parcels this thread served, lent to the next ones: a reply goes
// out the moment its handler returns, and an allocation less before that shows in every round
// trip (a large one's fresh buffer costs a page fault per page). Kept up to the largest legal
// parcel. A nested transaction served meanwhile finds no spare and allocates its own.
thread_local ByteBuffer tSpareIn;
thread_local ByteBuffer tSpareOut;
constexpr size_t kMaxSpareCapacity = kMaxDataSize;

// Lends a thread's spare buffer to a parcel and takes the parcel's buffer back at the end. It must
// be declared after its parcel, so that it is destroyed first and the parcel is still there to
// give up its room.
class SpareData {
 public:
  SpareData(AParcel* parcel, ByteBuffer* spare) : parcel_(parcel), spare_(spare) {
    parcel_->data.swap(*spare_);
    parcel_->data.clear();
  }
  ~SpareData() {
    // A spare that has room again was filled by a nested transaction that ended meanwhile. It is
    // kept, and this parcel's buffer is freed with the parcel, so a thread holds at most one spare
    // for each direction.
    if (parcel_->data.capacity() <= kMaxSpareCapacity && spare_->capacity() == 0) {
      parcel_->data.clear();
      parcel_->data.swap(*spare_);
    }
  }
  SpareData(const SpareData&) = delete;
  SpareData& operator=(const SpareData&) = delete;

 private:
  AParcel* const parcel_;
  ByteBuffer* const spare_;
};

// Gives the text that close() records as the reason. kNone stands for a frame that decoded without
// an error but was still reported as malformed by the reader, hence its own wording.
const char* malformedReason(DecodeError error) {
  switch (error) {
    case DecodeError::kNone:
      return "malformed frame (descriptors or control data it must not send)";
    case DecodeError::kTruncated:
      return "malformed frame (truncated)";
    case DecodeError::kBadMagic:
      return "malformed frame (bad magic)";
    case DecodeError::kBadKind:
      return "malformed frame (bad kind)";
    case DecodeError::kBadHeader:
      return "malformed frame (bad header)";
    case DecodeError::kTooLarge:
      return "malformed frame (too large)";
    case DecodeError::kBadObject:
      return "malformed frame (bad object)";
    case DecodeError::kBadRelease:
      return "malformed frame (bad release)";
  }
  return "malformed frame";
}

constexpr const char* kPeerClosed = "the peer closed the session";
constexpr const char* kReadFailed = "reading from the peer failed";
constexpr const char* kWriteFailed = "writing to the peer failed";
constexpr const char* kSilent =
    "nothing heard from the peer within the death-detection time (it is stopped, or the network "
    "between is down)";
constexpr const char* kNotRunning =
    "this process did not run for longer than the peer waits (it was stopped, or its machine "
    "slept), and the peer took it for dead";

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- Lifecycle -------------------------------------------------------------------------------

Session::Session(std::unique_ptr<Link> link, StrongBinder root)
    : link_(std::move(link)),
      root_(std::move(root)),
      objects_([this](uint64_t id) -> ImportedBinder* {
        return new (std::nothrow) RemoteBinder(shared_from_this(), &objects_, id);
      }),
      primaryWrites_(link_->primary(),
                     [this] { close(didNotRun() ? kNotRunning : kWriteFailed); }),
      callChannels_(makeCallChannels()),
      servedChannels_(
          [this](std::unique_ptr<Stream>* stream) { return link_->openServedChannel(stream); },
          [this](Channel& channel) { serveChannel(channel); }) {}

Session::~Session() = default;

// Returns null without a link, and also when there is no memory for the session, as the allocation
// does not throw.
std::shared_ptr<Session> Session::create(std::unique_ptr<Link> link, StrongBinder root) {
  if (!link) return nullptr;
  return std::shared_ptr<Session>(new (std::nothrow) Session(std::move(link), std::move(root)));
}

binder_status_t Session::handshake(Deadline deadline) {
  binder_status_t status = STATUS_OK;
  bool sent = false;
  std::vector<WireObject> objects;
  if (root_) {
    AParcel rootParcel;
    status = AParcel_writeStrongBinder(&rootParcel, root_.get());
    if (status == STATUS_OK) status = objects_.exportObjects(rootParcel, &objects);
    // The hello names the root alone, at no offset.
    if (status == STATUS_OK) objects = {{0, kSenderObject, objects.front().id}};
  }
  if (status == STATUS_OK) {
    const uint8_t* token = link_->helloToken();
    FrameParts hello(helloHeader(!objects.empty(), token != nullptr), token, objects.data());
    // A server that refuses us may have closed before our hello went out: its refusal is
    // still there to read.
    sent = link_->sendHello(hello.iov, 3, deadline) == IoResult::kOk;
  }
  if (status == STATUS_OK) {
    Frame frame;
    DecodeError why = DecodeError::kNone;
    switch (primaryReader_.next(link_->primary(), &frame, &why, deadline)) {
      case FrameReader::Result::kFrame:
        if (frame.header.kind != kHello || frame.header.code != kProtocolVersion) {
          status = STATUS_BAD_VALUE;
          close("the peer's first frame is not a hello of this protocol version");
        } else if ((frame.header.flags & kHelloRefused) != 0) {
          refusal_ = refusalFromWire(refusalOf(frame));
          status =
              refusal_ != ABINDER_HOST_REFUSAL_NONE ? refusalStatus(refusal_) : STATUS_WOULD_BLOCK;
          close("the peer refused the session");
        } else if (!sent) {
          status = STATUS_DEAD_OBJECT;
          close(kWriteFailed);
        } else if (!handleHello(frame, primaryReader_.credentials())) {
          status = STATUS_BAD_VALUE;
          close("the peer's hello cannot be accepted");
        }
        break;
      case FrameReader::Result::kTimedOut:
        status = STATUS_TIMED_OUT;
        close("the peer sent no hello in time");
        break;
      case FrameReader::Result::kMalformed:
        status = STATUS_BAD_VALUE;
        close(malformedReason(why));
        break;
      default:
        status = STATUS_DEAD_OBJECT;
        close(kPeerClosed);
        break;
    }
  }
  root_ = StrongBinder();
  {
    std::lock_guard<std::mutex> lock(endedMutex_);
    handshake_ = status == STATUS_OK ? Handshake::kDone : Handshake::kFailed;
    endedCv_.notify_all();
  }
  if (status != STATUS_OK) {
    close("the handshake failed");
    teardown();
  }
  return status;
}

// Takes in the peer's hello in a fixed order: credentials, then the token, then the root object. A
// false from any step makes handshake() fail with STATUS_BAD_VALUE, and no object is imported for
// a peer whose credentials or token were not accepted.
bool Session::handleHello(const Frame& frame, const PeerCredentials& credentials) {
  const PeerCredentials peer = link_->peerCredentials(credentials);
  if (!peer.valid) return false;
  // Set before the token is checked, so that the closing debug line names the peer even when its
  // token is turned down.
  peerIdentity_ = {peer.pid, peer.uid};
  if (!link_->takePeerToken(frame.data, frame.header.dataSize)) return false;
  link_->handshakeDone();
  if (!frame.objects.empty()) {
    peerRoot_ = objects_.importHandle(frame.objects.front().id);
    if (!peerRoot_) return false;
  }
  return true;
}

// Moves the reference out to the caller. A root that nobody takes is dropped by teardown().
StrongBinder Session::takePeerRoot() {
  return std::move(peerRoot_);
}

void Session::run(bool handshakeFirst) {
  SessionThreadScope scope(this);
  if (handshakeFirst &&
      handshake(Deadline::after(std::chrono::milliseconds(kHandshakeTimeoutMs))) != STATUS_OK) {
    return;
  }
  const uint32_t silenceMs = link_->keepaliveMs();
  if (silenceMs != 0) {
    lastKeepaliveMs_.store(steadyMs(), std::memory_order_relaxed);
    try {
      keepaliveThread_ = std::thread(&Session::sendKeepalives, this);
    } catch (const std::system_error&) {
      close("no thread for keepalives");
    }
  }
  Frame frame;
  DecodeError why = DecodeError::kNone;
  while (true) {
    // On a link with keepalives, a peer silent for longer is gone (or as good as gone).
    const Deadline deadline =
        silenceMs == 0 ? Deadline::never() : Deadline::after(std::chrono::milliseconds(silenceMs));
    const FrameReader::Result result =
        primaryReader_.next(link_->primary(), &frame, &why, deadline);
    if (result == FrameReader::Result::kFrame) {
      if (!dispatchPrimary(frame)) break;
      continue;
    }
    if (result == FrameReader::Result::kMalformed) {
      close(malformedReason(why));
    } else if (result == FrameReader::Result::kTimedOut) {
      close(didNotRun() ? kNotRunning : kSilent);
    } else if (!isDead()) {
      callChannels_.peerHungUp();
      // The peer is gone: what it sent before still runs, as it would have had it stayed.
      onewayBacklog_.close(/*drain=*/true);
      if (onewayThread_.joinable()) onewayThread_.join();
      close(didNotRun()                           ? kNotRunning
            : result == FrameReader::Result::kEof ? kPeerClosed
                                                  : kReadFailed);
    }
    break;
  }
  teardown();
}

bool Session::dispatchPrimary(const Frame& frame) {
  const FrameHeader& h = frame.header;
  switch (h.kind) {
    case kTransaction: {
      if ((h.flags & FLAG_ONEWAY) == 0 || (h.flags & ~kAllowedTransactFlags) != 0 ||
          h.fdCount != 0 || carriesDescriptor(h.code)) {
        close("a two-way transaction, a descriptor or bad flags on the primary stream");
        return false;
      }
      // Resolved now, in stream order: a release read after this frame must not take them away.
      StrongBinder target = objects_.findExport(h.target);
      if (!target) {
        close("a transaction for an object the peer was never given");
        return false;
      }
      if (!objects_.importObjects(frame.objects, &readerObjects_)) {
        close("a transaction names objects the peer was never given");
        return false;
      }
      if (!onewayBacklog_.push(frame, std::move(target), &readerObjects_)) {
        close("the peer sent one-way transactions past its window");
        return false;
      }
      readerObjects_.clear();
      if (!onewayThread_.joinable()) {
        try {
          onewayThread_ = std::thread(&Session::runOneways, this);
        } catch (const std::system_error&) {
          close("no thread for one-way transactions");
          return false;
        }
      }
      return true;
    }
    case kRelease:
      if (!objects_.applyReleases(frame.releases)) {
        close("the peer released objects it was not sent");
        return false;
      }
      return true;
    case kChannel: {
      std::unique_ptr<Stream> stream = link_->adoptOfferedChannel(primaryReader_.takeFd());
      if (!stream) {
        close("the peer offered a channel that is not a stream socket");
        return false;
      }
      return acceptChannel(std::move(stream));
    }
    case kOnewayDone:
      if (!onewayWindow_.credit(h.code)) {
        close("the peer reported more one-way bytes run than were sent");
        return false;
      }
      return true;
    case kKeepalive:
      // Answered through the queue: this thread never waits on the peer.
      if ((h.flags & kKeepaliveAnswer) == 0) (void)primaryWrites_.send(keepaliveHeader(true));
      return true;
    case kChannelRequest:
      if (link_->peerOpensChannels() || link_->passesDescriptors()) {
        close("a channel request from a peer that opens no channels for us");
        return false;
      }
      // Opened on the new serving thread: this thread never waits on a connection.
      return acceptChannel(nullptr);
    default:
      close("a frame kind that does not belong on the primary stream");
      return false;
  }
}

void Session::close(const char* reason) {
  const char* none = nullptr;
  endReason_.compare_exchange_strong(none, reason);
  if (dead_.exchange(true, std::memory_order_acq_rel)) return;
  link_->primary().shutdown();
  link_->close();
  {
    std::lock_guard<std::mutex> lock(keepaliveMutex_);
    keepaliveStop_.notify_all();
  }
  primaryWrites_.close();
  onewayWindow_.close();
  onewayBacklog_.close(/*drain=*/false);
  callChannels_.close();
  servedChannels_.close();
}

void Session::teardown() {
  close();
  if (onewayThread_.joinable()) onewayThread_.join();
  callChannels_.clearIdle();
  servedChannels_.join();
  if (keepaliveThread_.joinable()) keepaliveThread_.join();
  primaryWrites_.join();

  // Death notices first, so recipients learn before the peer's references to ours go.
  std::vector<StrongBinder> handles;
  std::vector<StrongBinder> exported;
  objects_.close(&handles, &exported);
  for (const StrongBinder& handle : handles)
    static_cast<RemoteBinder*>(handle.get())->notifyDeath();
  handles.clear();
  exported.clear();
  peerRoot_ = StrongBinder();

  debugLine("session with pid %d uid %u ended: %s", static_cast<int>(peerIdentity_.pid),
            static_cast<unsigned>(peerIdentity_.uid), endReason_.load());
  if (onSessionThread()) link_->threadDone();
  std::lock_guard<std::mutex> lock(endedMutex_);
  ended_ = true;
  endedCv_.notify_all();
}

// False covers both a handshake that failed and one still running at the deadline. A deadline that
// is never has no time point to wait for, hence the separate wait.
bool Session::waitHandshake(Deadline deadline) {
  std::unique_lock<std::mutex> lock(endedMutex_);
  const auto over = [this] { return handshake_ != Handshake::kRunning; };
  if (deadline.isNever()) {
    endedCv_.wait(lock, over);
  } else if (!endedCv_.wait_until(lock, deadline.when(), over)) {
    return false;
  }
  return handshake_ == Handshake::kDone;
}

void Session::sendKeepalives() {
  const auto interval = std::chrono::milliseconds(std::max<uint32_t>(link_->keepaliveMs() / 3, 1));
  std::unique_lock<std::mutex> lock(keepaliveMutex_);
  while (!isDead()) {
    if (keepaliveStop_.wait_for(lock, interval, [this] { return isDead(); })) break;
    // A wake far later than asked for: this process did not run meanwhile.
    const int64_t now = steadyMs();
    if (now - lastKeepaliveMs_.load(std::memory_order_relaxed) > stallMs()) {
      stalledAtMs_.store(now, std::memory_order_relaxed);
    }
    lastKeepaliveMs_.store(now, std::memory_order_relaxed);
    lock.unlock();
    (void)primaryWrites_.send(keepaliveHeader(false));
    lock.lock();
  }
}

int64_t Session::stallMs() const {
  // A tick, and a pause that a busy machine's scheduler does not make.
  const int64_t silenceMs = link_->keepaliveMs();
  return std::max<int64_t>(silenceMs / 3, 1) + std::max<int64_t>(silenceMs / 2, 1000);
}

bool Session::didNotRun() const {
  // Without keepalives (a Unix link, or a session before it runs) nothing tells.
  if (link_->keepaliveMs() == 0 || lastKeepaliveMs_.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  // Whichever of the reader and the keepalive thread ran first after the pause, one of them
  // tells: the keepalive thread has not ticked since, or it found its tick late.
  const int64_t now = steadyMs();
  return now - lastKeepaliveMs_.load(std::memory_order_relaxed) > stallMs() ||
         now - stalledAtMs_.load(std::memory_order_relaxed) < stallMs();
}

bool Session::hasEnded() const {
  std::lock_guard<std::mutex> lock(endedMutex_);
  return ended_;
}

// Must not be called on a thread that teardown() joins, or on the one that runs it: the wait would
// then be for itself. onSessionThread() lets a caller find out.
void Session::waitEnded() {
  std::unique_lock<std::mutex> lock(endedMutex_);
  endedCv_.wait(lock, [this] { return ended_; });
}

bool Session::onSessionThread() const {
  return tSessionThread == this;
}

// ---- Objects ---------------------------------------------------------------------------------

binder_status_t Session::checkedObjects(const AParcel& parcel, std::vector<WireObject>* objects) {
  // Applied to requests and to replies alike, before anything is exported: a parcel too large to
  // send must leave no references counted as given to the peer.
  if (parcel.data.size() > kMaxDataSize || parcel.objects.size() > kMaxObjects) {
    return STATUS_FAILED_TRANSACTION;
  }
  if (isDead()) return STATUS_DEAD_OBJECT;
  return objects_.exportObjects(parcel, objects);
}

bool Session::importParcel(const Frame& frame, ByteBuffer* body, AParcel* parcel) {
  // The body is the data followed by the objects: the data stays where it was read, and the
  // parcel's old room goes to the next read.
  parcel->data.swap(*body);
  // Cuts off the encoded objects that follow the data. With 100 bytes of data and 24 of objects,
  // the 124 bytes read become 100; shrinking a vector does not reallocate.
  parcel->data.resize(frame.header.dataSize);
  parcel->position = 0;
  return objects_.importObjects(frame.objects, &parcel->objects);
}

void Session::releaseHandle(RemoteBinder* handle) {
  // Empty when there is nothing to tell the peer about this handle. The table is updated even on a
  // dead session; only the message is left out then.
  const std::optional<WireRelease> release = objects_.forgetHandle(handle);
  if (!release || isDead()) return;
  (void)primaryWrites_.send(releaseHeader(1), &*release);
}

// ---- One-way calls ---------------------------------------------------------------------------

binder_status_t Session::sendOneway(uint64_t target, transaction_code_t code, const AParcel& in,
                                    binder_flags_t flags) {
  std::vector<WireObject> objects;
  if (auto s = checkedObjects(in, &objects); s != STATUS_OK) return s;
  const FrameHeader header =
      transactionHeader(target, code, flags, in.data.size(), objects.size(), false);
  // The window counts whole frames, header and objects included, because runOneways() reports the
  // full frame size back.
  const size_t bytes = frameSize(header);
  // A session's own threads (its reader above all) never wait: the peer may be waiting on them.
  const bool mayWait = tServingDepth == 0 && tSessionThread == nullptr;
  if (auto s = onewayWindow_.reserve(bytes, mayWait, Deadline::forCall()); s != STATUS_OK) {
    return s;
  }
  const binder_status_t status = primaryWrites_.send(header, in.data.data(), objects.data());
  // A frame that was not queued will never be reported as run, so its room must be given back here
  // or the window would shrink for good.
  if (status != STATUS_OK) onewayWindow_.unreserve(bytes);
  return status;
}

// Runs the queued one-way transactions one at a time, in the order they arrived. take() hands over
// a batch of encoded frames with their targets and objects, and returns false when the thread
// should end.
void Session::runOneways() {
  SessionThreadScope scope(this);
  OnewayBacklog::Batch batch;
  while (onewayBacklog_.take(&batch)) {
    Frame frame;
    // Objects of all frames in a batch lie in one vector. With frames of 2, 0 and 3 objects,
    // `object` is 0, 2 and 2 at their start. It and `offset` move on even for a frame that is
    // skipped or fails, or later frames would get the wrong parts.
    size_t object = 0;
    size_t offset = 0;
    for (StrongBinder& target : batch.targets) {
      size_t size = 0;
      // Checked when it was read; decoding again only finds the parts.
      const DecodeError error =
          decodeFrame(batch.bytes.data() + offset, batch.bytes.size() - offset, &frame, &size);
      assert(error == DecodeError::kNone);
      (void)error;
      offset += size;
      if (!isDead()) {
        AParcel in;
        AParcel out;
        SpareData spareIn(&in, &tSpareIn);
        try {
          in.data.assign(frame.data, frame.data + frame.header.dataSize);
          for (size_t i = 0; i < frame.header.objectCount; ++i) {
            in.objects.push_back(std::move(batch.objects[object + i]));
          }
          const recording::Start recording = recording::transactionStart();
          const binder_status_t status =
              invoke(frame.header, target.get(), in, &out, nullptr, UniqueFd());
          recording::recordReceived(recording, peerIdentity_, frame.header.target,
                                    frame.header.code, frame.header.flags, in, nullptr, status);
        } catch (const std::bad_alloc&) {
          // The transaction is lost, as any that a process without memory cannot take.
        }
      }
      object += frame.header.objectCount;
      // Dropped as soon as its transaction has run, not at the end of the batch, so an object the
      // peer has released does not linger behind slow handlers.
      target = StrongBinder();
      // ran() gathers the sizes and returns 0 while there is nothing to report yet, so several
      // small transactions can share one report.
      if (const size_t report = onewayBacklog_.ran(size); report != 0 && !isDead()) {
        (void)primaryWrites_.send(onewayDoneHeader(static_cast<uint32_t>(report)));
      }
    }
    batch.clear();
  }
}

// ---- Two-way calls ---------------------------------------------------------------------------

// This side's channels come the link's way: opened here, or asked of the peer.
ChannelPool Session::makeCallChannels() {
  const std::chrono::milliseconds askTimeout(kHandshakeTimeoutMs);
  if (link_->peerOpensChannels()) {
    return ChannelPool(
        ChannelPool::Origin::kAskedOfPeer,
        [this](std::unique_ptr<Stream>* stream) { return askForCallChannel(stream); }, askTimeout);
  }
  return ChannelPool(
      ChannelPool::Origin::kOpenedHere,
      [this](std::unique_ptr<Stream>* stream) { return openCallChannel(stream); }, askTimeout);
}

binder_status_t Session::openCallChannel(std::unique_ptr<Stream>* stream) {
  if (isDead()) return STATUS_DEAD_OBJECT;
  UniqueFd offer;
  if (auto s = link_->openChannel(stream, &offer); s != STATUS_OK) return s;
  if (!offer.valid()) return STATUS_OK;
  return primaryWrites_.send(channelHeader(), nullptr, nullptr, std::move(offer));
}

binder_status_t Session::askForCallChannel(std::unique_ptr<Stream>*) {
  if (isDead()) return STATUS_DEAD_OBJECT;
  return primaryWrites_.send(channelRequestHeader());
}

binder_status_t Session::call(uint64_t target, transaction_code_t code, const AParcel& in,
                              AParcel* out, binder_flags_t flags, int fdToSend) {
  if (isDead()) return STATUS_DEAD_OBJECT;
  const Deadline deadline = Deadline::forCall();
  std::vector<WireObject> objects;
  if (auto s = checkedObjects(in, &objects); s != STATUS_OK) return s;

  Channel* channel = nullptr;
  for (auto it = tServing.rbegin(); it != tServing.rend(); ++it) {
    if (it->session == this) {
      channel = it->channel;
      break;
    }
  }
  if (channel != nullptr && channel->broken) return STATUS_DEAD_OBJECT;
  ChannelPool::Lease pooled;  // gives the channel back on return (drops it when broken)
  if (channel == nullptr) {
    if (auto s = callChannels_.acquire(&pooled, deadline); s != STATUS_OK) return s;
    channel = pooled.get();
  }

  const FrameParts request(
      transactionHeader(target, code, flags, in.data.size(), objects.size(), fdToSend >= 0),
      in.data.data(), objects.data());
  const int fds[1] = {fdToSend};
  const IoResult written =
      channel->stream->write(request.iov, 3, fds, fdToSend >= 0 ? 1 : 0, deadline);
  binder_status_t status = STATUS_OK;
  if (written != IoResult::kOk) {
    status = written == IoResult::kTimedOut ? STATUS_TIMED_OUT : STATUS_DEAD_OBJECT;
  } else {
    status = awaitReply(channel, out, deadline);
  }
  if (channel->broken || written != IoResult::kOk) {
    // Left mid-frame, or gone: a later reply must never be taken for another call's.
    channel->broken = true;
    channel->stream->shutdown();
  }
  return status;
}

// Reads frames until the reply arrives, and serves the peer's nested transactions in between. One
// deadline covers the whole wait, including the time spent in those handlers. A failure to read
// marks the channel broken, which tells call() not to reuse it.
binder_status_t Session::awaitReply(Channel* channel, AParcel* out, Deadline deadline) {
  const ReplySpin::Waiting waiting;
  while (true) {
    DecodeError why = DecodeError::kNone;
    // Bytes already buffered would not make the socket readable, so a spin could miss a reply that
    // is here. The spin's result is not needed: next() reads what has come or blocks until the
    // deadline.
    if (!channel->reader.hasBufferedBytes()) {
      (void)channel->replySpin.beforeWait(*channel->stream, deadline);
    }
    switch (
        channel->reader.next(*channel->stream, &channel->frame, &why, deadline, &channel->body)) {
      case FrameReader::Result::kFrame:
        break;
      case FrameReader::Result::kTimedOut:
        channel->broken = true;
        return STATUS_TIMED_OUT;
      case FrameReader::Result::kMalformed:
        channel->broken = true;
        close(malformedReason(why));
        return STATUS_DEAD_OBJECT;
      default:
        channel->broken = true;
        return STATUS_DEAD_OBJECT;
    }
    const Frame& frame = channel->frame;
    if (frame.header.kind == kReply) {
      const auto status = static_cast<binder_status_t>(frame.header.code);
      // Data is taken only from a successful reply; with an error status `out` is left as it was.
      if (status == STATUS_OK && !importParcel(frame, &channel->body, out)) {
        channel->broken = true;
        close("a reply names objects the peer was never given");
        return STATUS_DEAD_OBJECT;
      }
      return status;
    }
    // The peer's handler calls back while we wait: serve it on this thread.
    const Served served =
        frame.header.kind == kTransaction ? serveTransaction(frame, channel) : Served::kBroken;
    if (served != Served::kDone) {
      channel->broken = true;
      // serveTransaction() has already closed with a closer reason when it returns kBroken, and
      // the first reason stays. This one is for a frame that is neither a reply nor a transaction.
      if (served == Served::kBroken) close("a frame that does not belong on a channel");
      return STATUS_DEAD_OBJECT;
    }
  }
}

// ---- Serving ---------------------------------------------------------------------------------

Session::Served Session::serveTransaction(const Frame& frame, Channel* channel) {
  // Nested calls made by the handler reuse the channel's frame: take what is needed first.
  const FrameHeader h = frame.header;
  if ((h.flags & ~kAllowedTransactFlags) != 0 || (h.flags & FLAG_ONEWAY) != 0) {
    close("a one-way transaction or bad flags on a channel");
    return Served::kBroken;
  }
  const bool withFd = carriesDescriptor(h.code);
  if (withFd != (h.fdCount == 1)) {
    close("a descriptor with a transaction other than dump, or a dump without one");
    return Served::kBroken;
  }
  UniqueFd fd;
  if (withFd) {
    fd = channel->reader.takeFd();
    if (!fd.valid()) {
      close("a dump whose descriptor did not arrive");
      return Served::kBroken;
    }
  }
  StrongBinder target = objects_.findExport(h.target);
  if (!target) {
    close("a transaction for an object the peer was never given");
    return Served::kBroken;
  }
  AParcel in;
  AParcel out;
  SpareData spareOut(&out, &tSpareOut);
  // The request's room goes back to the channel for the next frame (unless a nested call on the
  // channel took it meanwhile: then the nested reply's room stays there).
  struct GiveBack {
    ~GiveBack() {
      if (channelBody->capacity() == 0) channelBody->swap(parcel->data);
    }
    ByteBuffer* channelBody;
    AParcel* parcel;
  } giveBack{&channel->body, &in};
  if (!importParcel(frame, &channel->body, &in)) {
    close("a transaction names objects the peer was never given");
    return Served::kBroken;
  }
  const recording::Start recording = recording::transactionStart();
  binder_status_t status = invoke(h, target.get(), in, &out, channel, std::move(fd));
  recording::recordReceived(recording, peerIdentity_, h.target, h.code, h.flags, in, &out, status);
  if (channel->broken) return Served::kStreamGone;

  std::vector<WireObject> objects;
  if (status == STATUS_OK) status = checkedObjects(out, &objects);
  const bool ok = status == STATUS_OK;
  const FrameParts reply(replyHeader(status, ok ? out.data.size() : 0, ok ? objects.size() : 0),
                         out.data.data(), objects.data());
  if (channel->stream->write(reply.iov, 3, nullptr, 0, Deadline::never()) != IoResult::kOk) {
    return Served::kStreamGone;
  }
  return Served::kDone;
}

binder_status_t Session::invoke(const FrameHeader& h, AIBinder* target, const AParcel& in,
                                AParcel* out, Channel* channel, UniqueFd fd) {
  CallingIdentityScope identity(peerIdentity_);
  CallingLinkScope caller(link_.get());
  ServingScope serving(this, channel);
  auto* local = static_cast<LocalBinder*>(target);
  if (h.code == kDumpTransaction) {
    DumpArguments args;
    if (auto s = readDumpRequest(in, &args); s != STATUS_OK) return s;
    // The handler never touches the peer's descriptor: see dump_relay.h.
    return relayDump(
        std::move(fd), [this] { return isDead(); },
        [&](int output) { return local->dump(output, args.argv(), args.count()); });
  }
  if (h.code == kDescriptorTransaction) {
    return writeDescriptorReply(local->getClass()->descriptor, out);
  }
  return local->transact(h.code, in, *out, h.flags);
}

bool Session::adoptJoinedChannel(std::unique_ptr<Stream> stream, bool forOurCalls) {
  // A session whose peer hung up is ending, whatever it still runs of what the peer sent.
  if (callChannels_.hasPeerHungUp()) return false;
  if (!forOurCalls) return acceptChannel(std::move(stream));
  return callChannels_.adopt(std::move(stream));
}

bool Session::acceptChannel(std::unique_ptr<Stream> stream) {
  const char* refusal = servedChannels_.start(std::move(stream));
  if (refusal == nullptr) return true;
  close(refusal);
  return false;
}

// Serving threads run on `this` without owning it: the reader thread owns the session and joins
// them before it lets go.
void Session::serveChannel(Channel& channel) {
  SessionThreadScope scope(this);
  while (!channel.broken) {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = channel.reader.next(*channel.stream, &channel.frame, &why,
                                                           Deadline::never(), &channel.body);
    if (result == FrameReader::Result::kMalformed) {
      close(malformedReason(why));
      break;
    }
    // The peer closed this channel (a call of its timed out, or it is going): only this
    // thread ends; the session ends by its primary stream.
    if (result != FrameReader::Result::kFrame) break;
    if (channel.frame.header.kind != kTransaction) {
      close("a frame other than a transaction on a served channel");
      break;
    }
    if (serveTransaction(channel.frame, &channel) != Served::kDone) break;
  }
}

}  // namespace binder_host::transport

namespace binder_host::transport {

const PeerCertificate* callingPeerCertificate() {
  return tCallingLink != nullptr ? tCallingLink->peerCertificate() : nullptr;
}

const std::string* callingPeerAddress() {
  if (tCallingLink == nullptr || tCallingLink->peerAddress().empty()) return nullptr;
  return &tCallingLink->peerAddress();
}

}  // namespace binder_host::transport
