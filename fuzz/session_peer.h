// The hostile peer of the session fuzzers: the fuzzer's side of a live session, scripted by the
// input (session_script.h), whichever way it reaches the runtime. Peer holds the model, and a
// link's peer adds how it greets the runtime and how channels come (session_unix_peer.h over
// Unix sockets; TcpServerPeer in session_tcp_client_fuzzer.cpp as a TCP server).
//
// It sends what the input says, built with the transport's frame builders, answers the runtime's
// calls as the input scripts, and checks everything the runtime sends: every frame well formed,
// every call for an object it was given, every binder it names one it may name, every release
// within what it was sent, every one-way report within what it was sent, every keepalive answer
// to a question; and while the script keeps to the protocol (and to time), an echo answered with
// its own bytes and a session that stays. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "fuzz_expect.h"
#include "runtime_transactions.h"
#include "session_probe.h"
#include "session_script.h"
#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/session.h"

namespace ztchip_fuzz::session {

using namespace ::binder_host::transport;
using Bytes = std::vector<uint8_t>;

// The runtime answers in microseconds; only a hang waits this long, and libFuzzer's -timeout
// reports it.
constexpr std::chrono::milliseconds kPatience{8000};
// Deepest nesting of calls back that one answer may script.
constexpr int kMaxNesting = 3;

inline Bytes readData(Input& in) {
  Bytes bytes(in.byte());
  for (uint8_t& b : bytes) b = in.byte();
  return bytes;
}

inline bool socketPair(UniqueFd* a, UniqueFd* b) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  a->reset(sv[0]);
  b->reset(sv[1]);
  return true;
}

// The next connection at `listener`, waiting at most `patience`.
inline UniqueFd acceptFrom(int listener, std::chrono::milliseconds patience) {
  const Deadline until = Deadline::after(patience);
  pollfd p{listener, POLLIN, 0};
  int ready = -1;
  do {
    ready = ::poll(&p, 1, until.remainingMs());
  } while (ready < 0 && errno == EINTR);  // libFuzzer's timer
  if (ready != 1) return UniqueFd();
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// A parcel's bytes with `text` written as a string.
inline Bytes stringParcel(const char* text) {
  AParcel* parcel = AParcel_create();
  FUZZ_EXPECT(AParcel_writeString(parcel, text, static_cast<int32_t>(std::strlen(text))) ==
              STATUS_OK);
  Bytes bytes = Probe::parcelBytes(parcel);
  AParcel_delete(parcel);
  return bytes;
}

// A parcel's bytes with `bytes` written as a byte[] (what the probe's echo reads and writes).
inline Bytes byteArrayParcel(const Bytes& bytes) {
  AParcel* parcel = AParcel_create();
  FUZZ_EXPECT(AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(bytes.data()),
                                     static_cast<int32_t>(bytes.size())) == STATUS_OK);
  Bytes encoded = Probe::parcelBytes(parcel);
  AParcel_delete(parcel);
  return encoded;
}

// Appends a binder's slot at the end of `data`, and its object.
inline void appendBinderSlot(ObjectKind kind, uint64_t id, Bytes* data,
                             std::vector<WireObject>* objects) {
  const auto offset = static_cast<uint32_t>(data->size());
  const int32_t words[2] = {1, static_cast<int32_t>(objects->size())};
  const auto* p = reinterpret_cast<const uint8_t*>(words);
  data->insert(data->end(), p, p + sizeof words);
  objects->push_back({offset, kind, id});
}

// The failed status of a reply that kAnswerStatus scripts ([u8 status selector]).
inline int32_t scriptedFailure(uint8_t selector) {
  static const int32_t statuses[] = {STATUS_UNKNOWN_TRANSACTION,
                                     STATUS_BAD_VALUE,
                                     STATUS_DEAD_OBJECT,
                                     STATUS_PERMISSION_DENIED,
                                     STATUS_FAILED_TRANSACTION,
                                     -1,
                                     INT32_MIN,
                                     STATUS_NO_MEMORY};
  return statuses[selector % 8];
}

inline bool tracing() {
  static const bool on = std::getenv("ZTCHIP_SESSION_TRACE") != nullptr;
  return on;
}

// One stream of the fuzzer's, of the link's stream type, with its frame reader.
template <class S>
struct PeerConnection {
  explicit PeerConnection(std::unique_ptr<S> s) : stream(std::move(s)) {}
  std::unique_ptr<S> stream;  // null once dropped
  FrameReader reader{4096};
  Frame frame;
  bool open = true;

  int fd() const { return stream->fd(); }
  void close() {
    if (open && stream) stream->shutdown();
    open = false;
  }
  // Closes the socket itself: descriptors that the runtime sent and nobody read go with it, so
  // that a channel of the runtime's still in flight ends its call at once instead of at its
  // timeout.
  void drop() {
    close();
    while (reader.takeFd().valid()) {
    }
    stream.reset();
  }
  // Writes all of `bytes`: false once the connection is closed or the write fails.
  bool send(const Bytes& bytes, Deadline deadline, const int* fds = nullptr, size_t fdCount = 0) {
    if (!open) return false;
    const iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return stream->write(&iov, 1, fds, fdCount, deadline) == IoResult::kOk;
  }
  // Reads one frame of the runtime's. Whatever the fuzzer sent, the runtime itself never sends a
  // frame that is not well formed, nor leaves one unfinished for the fuzzer's patience.
  FrameReader::Result readFrame(Deadline deadline) {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = reader.next(*stream, &frame, &why, deadline);
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    return result;
  }
};

// Waits until one of `fds` is ready. The first of them are those of `connections`, whose readers
// may hold the start of a next frame already, which poll cannot see: such a one counts as ready
// at once. False when a signal cut the wait short (libFuzzer's timer): wait again.
template <class C>
bool waitReady(std::vector<pollfd>* fds, const std::vector<C*>& connections, Deadline until) {
  bool buffered = false;
  for (size_t i = 0; i < connections.size(); ++i) {
    if (connections[i]->reader.hasBufferedBytes()) {
      (*fds)[i].revents = POLLIN;
      buffered = true;
    }
  }
  if (buffered) return true;
  const int ready = ::poll(fds->data(), fds->size(), until.remainingMs());
  // Every wait of the runtime's is bounded, well within the fuzzer's patience.
  FUZZ_EXPECT(ready != 0);
  return ready > 0;
}

template <class S>
class Peer {
 public:
  using Connection = PeerConnection<S>;
  using Connections = std::vector<std::unique_ptr<Connection>>;
  enum class Wake { kFrame, kDone, kClosed };

  // The runtime's two-way calls that the fuzzer answered since the last take, in order.
  struct Answered {
    uint32_t code = 0;
    Bytes data;
    bool echoed = false;  // with its own data
  };

  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  virtual ~Peer() { finish(); }

  // Whether the fuzzer's side has kept to the protocol (and to time) so far, and the session is
  // still meant to run.
  bool honest() const { return !hostile_ && !timeSensitive_ && !closedByClient_; }
  bool runtimeClosed() const { return !primary_ || !primary_->open; }
  // The client in this process ends the session itself.
  void noteClientCloses() { closedByClient_ = true; }
  // Whether descriptors travel beside this link's frames.
  virtual bool passesDescriptors() const = 0;
  std::vector<Answered> takeAnswered() { return std::exchange(answered_, {}); }

  // One operation of the fuzzer's side.
  void step(PeerOp op) {
    if (tracing()) std::fprintf(stderr, "step %d (hostile %d)\n", op, hostile_);
    switch (op) {
      case kOpNewChannel:
        newChannel();
        break;
      case kOpCall:
        call();
        break;
      case kOpOneway:
        oneway();
        break;
      case kOpRelease:
        release();
        break;
      case kOpOnewayDone:
        onewayDone(static_cast<OnewayCredit>(in_.byte() % kOnewayCredits));
        break;
      case kOpGarbage:
        garbage();
        break;
      case kOpRawFrame:
        rawFrame();
        break;
      case kOpCloseChannel:
        closeChannel(in_.byte());
        break;
      case kOpKeepalive:
        keepalive(in_.byte());
        break;
      case kOpClosePrimary:
        hostile_ = true;
        primary_->close();
        break;
      case kOpStall:
        stall();
        break;
      case kOpStopListening:
        stopListening();
        break;
      default:
        break;
    }
  }

  // Serves the runtime (its frames on the primary, its calls on its channels, the connections it
  // opens) until a frame arrives on `awaited`, `doneFd` becomes readable, or `awaited` closes;
  // with `untilConnection`, until a connection of the runtime's arrives (kDone) or none can.
  Wake pump(Connection* awaited, int doneFd, bool untilConnection = false) {
    const Deadline until = deadline();
    awaiting_.push_back(awaited);
    struct Pop {
      std::vector<Connection*>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{awaiting_};
    while (true) {
      if (awaited != nullptr && !awaited->open) return Wake::kClosed;
      // Once the session is over, by either side, a channel offered since may never have been
      // taken (its offer unread), and no reply comes on it.
      if (awaited != nullptr && runtimeClosed()) return Wake::kClosed;
      // Once the port is closed, or the session is over, no connection comes.
      if (untilConnection && (runtimeClosed() || listener() < 0)) return Wake::kClosed;
      std::vector<pollfd> fds;
      std::vector<Connection*> connections;
      auto watch = [&](Connection* c) {
        if (c == nullptr || !c->open || !c->stream) return;
        // A connection that an outer wait is on keeps its frames for that wait.
        if (c != awaited && std::find(awaiting_.begin(), awaiting_.end(), c) != awaiting_.end()) {
          return;
        }
        if (std::find(connections.begin(), connections.end(), c) != connections.end()) return;
        fds.push_back({c->fd(), POLLIN, 0});
        connections.push_back(c);
      };
      watch(awaited);
      watch(primary_.get());
      for (auto& c : theirs_) watch(c.get());
      for (auto& c : ours_) watch(c.get());
      const size_t listenerAt = fds.size();
      if (listener() >= 0) fds.push_back({listener(), POLLIN, 0});
      const bool listening = fds.size() > listenerAt;
      if (doneFd >= 0) fds.push_back({doneFd, POLLIN, 0});
      if (fds.empty()) return Wake::kClosed;
      if (!waitReady(&fds, connections, until)) continue;
      // The awaited stream first: what the runtime sent there came before its later frames.
      bool handled = false;
      for (size_t i = 0; i < connections.size() && !handled; ++i) {
        if (fds[i].revents == 0) continue;
        handled = true;
        Connection* c = connections[i];
        const bool gotFrame = readFrame(c);
        if (c == awaited) return gotFrame ? Wake::kFrame : Wake::kClosed;
        if (!gotFrame) break;
        if (c == primary_.get()) {
          onPrimaryFrame(c->frame);
        } else if (c->frame.header.kind == kTransaction) {
          // The runtime calls on a channel; a fresh script byte says how to answer.
          answer(c, 0);
        } else {
          // A reply to a call of ours that stopped waiting for it (its channel was closed, or
          // it ran out of patience): late, and no one's.
          FUZZ_EXPECT(c->frame.header.kind == kReply);
          noteIncoming(c->frame);
        }
      }
      if (handled) continue;  // the lists may have changed
      if (listening && fds[listenerAt].revents != 0) {
        acceptConnection();
        if (untilConnection) return Wake::kDone;
        continue;
      }
      if (doneFd >= 0 && fds.back().revents != 0) return Wake::kDone;
    }
  }

  // Ends the fuzzer's side: every stream closed, so the runtime's session ends.
  void finish() {
    if (primary_) primary_->drop();
    for (auto& c : ours_) c->drop();
    for (auto& c : theirs_) c->drop();
    ours_.clear();
    theirs_.clear();
  }

 protected:
  // `timeSensitive`: the runtime may rightly give the peer up when the machine is slow (a short
  // death detection), so nothing that depends on time is expected.
  explicit Peer(Input* in, bool timeSensitive = false)
      : in_(*in), timeSensitive_(timeSensitive), probeToken_(Probe::get().token()) {}

  // ---- How the peer reaches the runtime (and passesDescriptors) ----
  // kOpNewChannel: a channel for the fuzzer's calls, the link's way.
  virtual void newChannel() = 0;
  // The channel a call of the fuzzer's goes on (null: none), as the selector picks it.
  virtual Connection* channelForCall(uint8_t selector) { return pick(ours_, selector); }
  // A primary frame that only this link's runtime sends: false when it is none of those.
  virtual bool onLinkFrame(const Frame&) { return false; }
  // The socket the runtime's connections arrive on (-1: none), and the arrival of one.
  virtual int listener() const { return -1; }
  virtual void acceptConnection() {}
  virtual void stall() {}
  virtual void stopListening() {}

  static Deadline deadline() { return Deadline::after(kPatience); }
  static bool send(Connection& c, const Bytes& bytes, const int* fds = nullptr,
                   size_t fdCount = 0) {
    return c.send(bytes, deadline(), fds, fdCount);
  }
  static Connection* pick(const Connections& list, uint8_t selector) {
    if (list.empty()) return nullptr;
    Connection* c = list[selector % list.size()].get();
    return c->open ? c : nullptr;
  }

  // Reads one frame of the runtime's; false when the stream ended.
  bool readFrame(Connection* c) {
    const FrameReader::Result result = c->readFrame(deadline());
    if (result == FrameReader::Result::kFrame) return true;
    c->open = false;
    // The runtime ends an honest session only when it is told to.
    if (c == primary_.get()) FUZZ_EXPECT(!honest());
    return false;
  }

  // Binders in a frame of the runtime's: its own objects, or ours that we sent it.
  void noteIncoming(const Frame& f) {
    for (const WireObject& o : f.objects) {
      if (o.kind == kSenderObject) {
        noteTheirObject(o.id);
      } else {
        FUZZ_EXPECT(unaccounted_ || ownSent_.count(o.id) != 0);
      }
    }
  }
  void noteTheirObject(uint64_t id) {
    Held& held = their_[id];
    if (held.received++ == 0) theirIds_.push_back(id);
  }
  // A new object of the fuzzer's, counted as sent once.
  uint64_t newOwnId() {
    const uint64_t id = nextOwnId_++;
    ++ownSent_[id];
    return id;
  }

  Input& in_;
  std::unique_ptr<Connection> primary_;
  Connections ours_;    // channels the fuzzer calls on
  Connections theirs_;  // channels the runtime calls on
  bool hostile_ = false;
  // Bytes of the fuzzer's may have made frames it does not account for (garbage, raw headers).
  bool unaccounted_ = false;
  // Descriptors went beside frames that had no use for them: the runtime keeps a spare one for
  // the next frame that needs one, so a later channel of ours may reach a socket of its own.
  bool fdsAstray_ = false;

 private:
  struct Held {
    uint32_t received = 0;
    uint32_t returned = 0;
  };

  // The request of a call or one-way transaction as the input says, and whether an honest reply
  // must echo `echo`.
  struct Request {
    uint64_t target = 0;
    uint32_t code = 0;
    Bytes data;
    std::vector<WireObject> objects;
    bool withFd = false;
    bool echoes = false;
    Bytes echo;
  };

  void onPrimaryFrame(const Frame& f) {
    switch (f.header.kind) {
      case kTransaction:
        FUZZ_EXPECT((f.header.flags & FLAG_ONEWAY) != 0 && f.header.fdCount == 0);
        // The runtime calls the fuzzer's objects only.
        FUZZ_EXPECT(unaccounted_ || ownSent_.count(f.header.target) != 0);
        noteIncoming(f);
        uncredited_ += frameSize(f.header);
        return;
      case FrameKind::kRelease:
        for (const WireRelease& r : f.releases) {
          auto it = ownSent_.find(r.id);
          if (unaccounted_ && (it == ownSent_.end() || it->second < r.count)) continue;
          FUZZ_EXPECT(it != ownSent_.end() && it->second >= r.count);
          it->second -= r.count;
        }
        return;
      case FrameKind::kOnewayDone:
        // Never more than the fuzzer sent.
        FUZZ_EXPECT(unaccounted_ || f.header.code <= onewaySent_);
        onewaySent_ -= std::min<uint64_t>(onewaySent_, f.header.code);
        return;
      case FrameKind::kKeepalive:
        if ((f.header.flags & kKeepaliveAnswer) == 0) {
          (void)send(*primary_, encodeFrame(keepaliveHeader(true)));
        } else {
          // An answer, to a question of the fuzzer's.
          FUZZ_EXPECT(unaccounted_ || questions_ > 0);
          if (questions_ > 0) --questions_;
        }
        return;
      default:
        FUZZ_EXPECT(onLinkFrame(f) && "a frame kind this link's runtime never sends");
    }
  }

  // An id of the runtime's that the fuzzer holds, as the selector says.
  uint64_t pickTarget() {
    const uint8_t selector = in_.byte();
    if (selector >= kRawSelector) {
      hostile_ = true;
      const uint32_t raw = in_.u32();
      return raw == 0 ? 1 : raw;
    }
    if (theirIds_.empty()) {
      hostile_ = true;
      return 1;
    }
    return theirIds_[selector % theirIds_.size()];
  }

  // A channel of the fuzzer's, or else of the runtime's, as the selector says (null: none open).
  Connection* anyChannel(uint8_t selector) {
    const size_t count = ours_.size() + theirs_.size();
    if (count == 0) return nullptr;
    const size_t index = selector % count;
    Connection* c = index < ours_.size() ? ours_[index].get() : theirs_[index - ours_.size()].get();
    return c->open ? c : nullptr;
  }
  bool isOurs(const Connection* c) const {
    return std::any_of(ours_.begin(), ours_.end(), [c](const auto& o) { return o.get() == c; });
  }

  // Where a hand-made frame goes: the primary, or a channel (closed after it, so that the
  // runtime never waits on the rest of a frame that will not come).
  Connection* where() {
    const uint8_t selector = in_.byte();
    if (selector == kOnPrimary) return primary_.get();
    Connection* c = anyChannel(selector);
    return c != nullptr ? c : primary_.get();
  }

  // Appends binder slots at the end of `data` and their objects, as the choice says, and empty
  // slots up to `minSlots`.
  void placeObjects(ObjectChoice choice, size_t minSlots, Bytes* data,
                    std::vector<WireObject>* objects) {
    auto slot = [&](ObjectKind kind, uint64_t id) { appendBinderSlot(kind, id, data, objects); };
    switch (choice) {
      case kOwnObject:
        slot(kSenderObject, newOwnId());
        break;
      case kTheirObject:
      case kBothObjects:
        if (theirIds_.empty()) {
          hostile_ = true;
          slot(kReceiverObject, 1);
        } else {
          const uint64_t id = theirIds_[in_.byte() % theirIds_.size()];
          slot(kReceiverObject, id);
          ++their_[id].returned;
        }
        if (choice == kBothObjects) slot(kSenderObject, newOwnId());
        break;
      case kForgedObject:
        hostile_ = true;
        slot(kReceiverObject, 1000 + in_.byte());
        break;
      case kBadOffset:
        hostile_ = true;
        slot(kSenderObject, newOwnId());
        objects->back().offset = static_cast<uint32_t>(data->size()) - 4;
        break;
      default:
        break;
    }
    for (size_t i = objects->size(); i < minSlots; ++i) {
      const int32_t none = 0;
      const auto* p = reinterpret_cast<const uint8_t*>(&none);
      data->insert(data->end(), p, p + sizeof none);
    }
  }

  Request request(bool oneway) {
    Request r;
    r.target = pickTarget();
    const auto code = static_cast<CodeChoice>(in_.byte() % kCodeChoices);
    const auto objects = static_cast<ObjectChoice>(in_.byte() % kObjectChoices);
    const Bytes payload = readData(in_);
    switch (code) {
      case kCodeEcho: {
        r.code = kProbeEcho;
        r.data = probeToken_;
        r.echo = byteArrayParcel(payload);
        r.data.insert(r.data.end(), r.echo.begin(), r.echo.end());
        r.echoes = !oneway;  // every object of the runtime's is a probe
        placeObjects(objects, 0, &r.data, &r.objects);
        break;
      }
      case kCodeGiveBinder:
      case kCodeKeep:
      case kCodeCallBack:
      case kCodeCallBackOneway:
      case kCodePingBack:
        r.code = kProbeEcho + code;
        r.data = probeToken_;
        placeObjects(objects, 1, &r.data, &r.objects);
        r.data.insert(r.data.end(), payload.begin(), payload.end());
        break;
      case kCodePing:
        r.code = ::binder_host::kPingTransaction;
        r.data = payload;
        break;
      case kCodeDump: {
        r.code = ::binder_host::kDumpTransaction;
        AParcel* parcel = AParcel_create();
        const std::string arg(payload.begin(), payload.end());
        FUZZ_EXPECT(AParcel_writeInt32(parcel, 1) == STATUS_OK);
        FUZZ_EXPECT(AParcel_writeString(parcel, arg.c_str(), static_cast<int32_t>(arg.size())) ==
                    STATUS_OK);
        r.data = Probe::parcelBytes(parcel);
        AParcel_delete(parcel);
        // A dump goes two-way with its descriptor, on a link that passes one.
        r.withFd = !oneway && passesDescriptors();
        if (!r.withFd) hostile_ = true;
        break;
      }
      case kCodeDescriptor:
        r.code = ::binder_host::kDescriptorTransaction;
        break;
      default:
        hostile_ = true;
        r.code = in_.u32();
        r.data = payload;
        placeObjects(objects, 0, &r.data, &r.objects);
        break;
    }
    if (tracing()) {
      std::fprintf(stderr, "  request code %u target %llu objects %zu data %zu\n", r.code,
                   static_cast<unsigned long long>(r.target), r.objects.size(), r.data.size());
    }
    return r;
  }

  void call() {
    const uint8_t selector = in_.byte();
    const Request r = request(false);
    Connection* channel = channelForCall(selector);
    if (channel == nullptr) return;
    int pipeFds[2] = {-1, -1};
    if (r.withFd) FUZZ_EXPECT(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0);
    UniqueFd dumpRead(pipeFds[0]), dumpWrite(pipeFds[1]);
    const bool wasHonest = honest();
    const int timeouts = Probe::get().timeouts();
    const int fd = dumpWrite.get();
    if (!send(*channel,
              encodeFrame(
                  transactionHeader(r.target, r.code, 0, r.data.size(), r.objects.size(), r.withFd),
                  r.data.data(), r.objects.data()),
              r.withFd ? &fd : nullptr, r.withFd ? 1 : 0)) {
      return;
    }
    dumpWrite.reset();
    if (fdsAstray_) return;
    for (int nested = 0;; ++nested) {
      if (pump(channel, -1) != Wake::kFrame) {
        FUZZ_EXPECT(!wasHonest || !honest() || Probe::get().timeouts() != timeouts);
        return;
      }
      if (channel->frame.header.kind == kReply) break;
      // The probe calls back on the channel of our call: answer, then its reply comes.
      FUZZ_EXPECT(channel->frame.header.kind == kTransaction);
      if (nested >= kMaxNesting) {
        hostile_ = true;
        channel->close();
        return;
      }
      answer(channel, 0);
    }
    const Frame& reply = channel->frame;
    noteIncoming(reply);
    if (r.echoes && wasHonest && honest() && Probe::get().timeouts() == timeouts) {
      FUZZ_EXPECT(reply.header.code == 0);
      FUZZ_EXPECT(Bytes(reply.data, reply.data + reply.header.dataSize) == r.echo);
    }
  }

  void oneway() {
    const Request r = request(true);
    const Bytes frame = encodeFrame(
        transactionHeader(r.target, r.code, FLAG_ONEWAY, r.data.size(), r.objects.size(), false),
        r.data.data(), r.objects.data());
    if (send(*primary_, frame)) onewaySent_ += frame.size();
  }

  void release() {
    const int count = 1 + in_.byte() % 4;
    std::vector<WireRelease> releases;
    for (int i = 0; i < count; ++i) {
      const uint8_t selector = in_.byte();
      const auto how = static_cast<ReleaseCount>(in_.byte() % kReleaseCounts);
      if (theirIds_.empty() || how == kReleaseUnknownId) {
        hostile_ = true;
        releases.push_back({5000u + selector, 1, 0});
        continue;
      }
      const size_t index = selector % theirIds_.size();
      const uint64_t id = theirIds_[index];
      const Held held = their_[id];
      if (how == kReleaseExact) {
        releases.push_back({id, held.received, held.returned});
        their_.erase(id);
        theirIds_.erase(theirIds_.begin() + static_cast<std::ptrdiff_t>(index));
      } else {
        hostile_ = true;
        releases.push_back({id, how == kReleaseZero ? 0 : held.received + 1, 0});
      }
    }
    (void)send(*primary_, encodeRelease(releases));
  }

  void onewayDone(OnewayCredit credit) {
    uint64_t bytes = uncredited_;
    if (credit == kCreditHalf) bytes /= 2;
    if (credit == kCreditTooMuch) {
      hostile_ = true;
      bytes += 1 + in_.byte();
    }
    if (bytes == 0) return;
    uncredited_ -= std::min(uncredited_, bytes);
    (void)send(*primary_, encodeFrame(onewayDoneHeader(static_cast<uint32_t>(bytes))));
  }

  void keepalive(uint8_t flags) {
    FrameHeader h = keepaliveHeader(false);
    h.flags = flags % 4;
    // Flags beyond an answer's make the frame malformed.
    if (h.flags > kKeepaliveAnswer) hostile_ = true;
    if (send(*primary_, encodeFrame(h)) && h.flags == 0) ++questions_;
  }

  void garbage() {
    hostile_ = true;
    unaccounted_ = true;
    Connection* c = where();
    (void)send(*c, readData(in_));
    if (c != primary_.get()) {
      c->close();
    } else if (passesDescriptors()) {
      fdsAstray_ = true;
    }
  }

  void rawFrame() {
    hostile_ = true;
    unaccounted_ = true;
    Connection* c = where();
    FrameHeader h = helloHeader(false);
    h.kind = in_.byte();
    h.fdCount = in_.byte() % 3;
    h.flags = in_.u32();
    h.code = in_.u32();
    h.target = pickTarget();
    const Bytes data = readData(in_);
    h.dataSize = static_cast<uint32_t>(data.size());
    // Descriptors as the header says, where they can travel; elsewhere the header lies.
    UniqueFd near, far;
    FUZZ_EXPECT(socketPair(&near, &far));
    const int fds[2] = {far.get(), near.get()};
    const size_t fdCount = passesDescriptors() ? h.fdCount : 0;
    (void)send(*c, encodeFrame(h, data.data()), fds, fdCount);
    if (passesDescriptors() && (h.fdCount != 0 || c == primary_.get())) fdsAstray_ = true;
    if (c != primary_.get()) c->close();
  }

  void closeChannel(uint8_t selector) {
    Connection* c = anyChannel(selector);
    if (c == nullptr) return;
    // The runtime's own channel: a call of its may be waiting there.
    if (!isOurs(c)) hostile_ = true;
    c->close();
  }

  // Answers the transaction in `c->frame` as the input says (kAnswerEcho once it has ended).
  void answer(Connection* c, int depth) {
    const FrameHeader request = c->frame.header;
    FUZZ_EXPECT((request.flags & FLAG_ONEWAY) == 0);
    // The runtime calls the fuzzer's objects only.
    FUZZ_EXPECT(unaccounted_ || ownSent_.count(request.target) != 0);
    noteIncoming(c->frame);
    const size_t entry = answered_.size();
    answered_.push_back({request.code, Bytes(c->frame.data, c->frame.data + request.dataSize)});
    if (request.fdCount != 0) {
      FUZZ_EXPECT(passesDescriptors() && request.code == ::binder_host::kDumpTransaction);
      UniqueFd fd = c->reader.takeFd();
      FUZZ_EXPECT(fd.valid());
      (void)!::write(fd.get(), "fuzz\n", 5);
    }
    respond(c, depth, request, entry);
  }

  // The answer to the request of answered_[entry] (its frame may be gone: a call back reuses it).
  void respond(Connection* c, int depth, const FrameHeader& request, size_t entry) {
    const Bytes requestData = answered_[entry].data;  // nested answers may move the entries
    const auto kind = static_cast<AnswerKind>(in_.byte() % kAnswerKinds);
    if (tracing()) {
      std::fprintf(stderr, "answer %d to code %u (hostile %d)\n", kind, request.code, hostile_);
    }
    switch (kind) {
      case kAnswerEcho:
        (void)send(*c, encodeFrame(replyHeader(0, requestData.size(), 0), requestData.data()));
        answered_[entry].echoed = true;
        return;
      case kAnswerStatus:
        (void)send(*c, encodeFrame(replyHeader(scriptedFailure(in_.byte()), 0, 0)));
        return;
      case kAnswerBinder: {
        Bytes data;
        std::vector<WireObject> objects;
        placeObjects(static_cast<ObjectChoice>(in_.byte() % kObjectChoices), 0, &data, &objects);
        (void)send(*c, encodeFrame(replyHeader(0, data.size(), objects.size()), data.data(),
                                   objects.data()));
        return;
      }
      case kAnswerNested: {
        const uint64_t target = pickTarget();
        const uint32_t code = FIRST_CALL_TRANSACTION + in_.byte() % 8;
        Bytes data = probeToken_;
        const Bytes array = byteArrayParcel(readData(in_));
        data.insert(data.end(), array.begin(), array.end());
        if (depth >= kMaxNesting) {
          respond(c, depth, request, entry);
          return;
        }
        (void)send(*c, encodeFrame(transactionHeader(target, code, 0, data.size(), 0, false),
                                   data.data()));
        // The runtime serves it on the thread that waits for our answer, and may call back
        // again meanwhile; once its reply is in, our answer goes.
        while (true) {
          if (pump(c, -1) != Wake::kFrame) return;
          if (c->frame.header.kind == kReply) {
            noteIncoming(c->frame);
            break;
          }
          FUZZ_EXPECT(c->frame.header.kind == kTransaction);
          answer(c, depth + 1);
        }
        respond(c, depth + 1, request, entry);
        return;
      }
      case kAnswerDescriptor: {
        const Bytes data = stringParcel(kProbeDescriptor);
        (void)send(*c, encodeFrame(replyHeader(0, data.size(), 0), data.data()));
        return;
      }
      case kAnswerGarbage:
        hostile_ = true;
        unaccounted_ = true;
        (void)send(*c, readData(in_));
        c->close();  // no half frame left for the runtime to wait on
        return;
      case kAnswerClose:
        hostile_ = true;
        c->close();
        return;
      case kAnswerWrongKind:
        hostile_ = true;
        (void)send(*c, encodeFrame(helloHeader(false)));
        c->close();
        return;
      default: {
        const Bytes data = readData(in_);
        (void)send(*c, encodeFrame(replyHeader(0, data.size(), 0), data.data()));
        return;
      }
    }
  }

  const bool timeSensitive_;
  const Bytes probeToken_;          // the interface token of the probe's methods
  std::map<uint64_t, Held> their_;  // the runtime's objects the fuzzer holds
  std::vector<uint64_t> theirIds_;
  std::map<uint64_t, uint64_t> ownSent_;  // the fuzzer's objects: sends not yet released
  uint64_t nextOwnId_ = 1;
  uint64_t uncredited_ = 0;  // bytes of the runtime's one-way frames not yet reported run
  uint64_t onewaySent_ = 0;  // bytes of the fuzzer's one-way frames the runtime has not reported
  size_t questions_ = 0;     // keepalive questions of the fuzzer's not yet answered
  bool closedByClient_ = false;
  std::vector<Connection*> awaiting_;  // the streams that pumps, outer ones first, wait on
  std::vector<Answered> answered_;
};

}  // namespace ztchip_fuzz::session
