// The fuzzer's side of a live session: raw sockets that send what the input says, built with the
// transport's frame builders, and read everything the runtime sends. It answers the runtime's
// transactions as the input scripts, and checks what the runtime sends: every frame well formed,
// every binder it names one it may name, every release within what it was sent, and (while the
// fuzzer has kept to the protocol) an echo answered with its own bytes and a session that stays.
// Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include <vector>

#include "fuzz_expect.h"
#include "runtime_transactions.h"
#include "session_probe.h"
#include "session_script.h"
#include "transport/frame.h"
#include "transport/frame_reader.h"
#include "transport/session.h"
#include "transport/unix_link.h"

namespace ztchip_fuzz::session {

using namespace ::binder_host::transport;
using Bytes = std::vector<uint8_t>;

// The runtime answers in microseconds; only a hang waits this long, and libFuzzer's -timeout
// reports it.
constexpr std::chrono::milliseconds kPatience{8000};
// Deepest nesting of calls back that one answer may script.
constexpr int kMaxNesting = 3;
// The fuzzer's own channels (the runtime serves at most this many; one more is a fault).
constexpr size_t kMaxOwnChannels = ABINDER_HOST_MAX_THREADS_PER_SESSION;

struct PeerStream {
  explicit PeerStream(UniqueFd fd) : stream(std::move(fd)) {}
  UnixStream stream;
  FrameReader reader{4096};
  Frame frame;
  bool open = true;
  void close() {
    stream.shutdown();
    open = false;
  }
  // Closes the socket itself: descriptors that the runtime sent and nobody read go with it, so
  // that a channel of the runtime's still in flight ends its call at once instead of at its
  // timeout.
  void drop() {
    close();
    while (reader.takeFd().valid()) {
    }
    stream = UnixStream(UniqueFd());
  }
};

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

inline bool makeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// A client socket connected to the server at `path`.
inline UniqueFd connectTo(const std::string& path) {
  sockaddr_un addr;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || !makeAddress(path, &addr) ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return UniqueFd();
  }
  return fd;
}

// A socket listening at `path` (replacing what was there).
inline UniqueFd listenOn(const std::string& path) {
  sockaddr_un addr;
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || !makeAddress(path, &addr) ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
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

class Peer {
 public:
  enum class Wake { kFrame, kDone, kClosed, kTimedOut };

  Peer(UniqueFd primary, Input* in) : primary_(std::move(primary)), in_(*in) {
    token_ = Probe::get().token();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { finish(); }

  bool hostile() const { return hostile_; }
  bool runtimeClosed() const { return !primary_.open; }
  uint64_t theirRoot() const { return theirRoot_; }

  // Sends the fuzzer's hello as the input says; false when it is not one the runtime accepts.
  bool sendHello(HelloKind kind) {
    FrameHeader h = helloHeader(kind == kHelloWithRoot || kind == kHelloWithRootAndCredentials);
    WireObject root{0, kSenderObject, 0};
    if (h.objectCount != 0) root.id = newOwnId();
    switch (kind) {
      case kHelloPlain:
      case kHelloWithRoot:
        return send(primary_, encodeFrame(h, nullptr, &root));
      case kHelloWithCredentials:
      case kHelloWithRootAndCredentials: {
        const Bytes bytes = encodeFrame(h, nullptr, &root);
        const iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
        return primary_.stream.writeWithCredentials(&iov, 1, deadline()) == IoResult::kOk;
      }
      case kHelloWrongVersion:
        h.code = kProtocolVersion + 1 + in_.byte();
        break;
      case kHelloRefused:
        h = refusedHelloHeader();
        break;
      case kHelloBadObjects:
        h = helloHeader(true);
        root = {0, in_.byte() & 1 ? kReceiverObject : kSenderObject, 1};
        if ((in_.byte() & 1) != 0) h.objectCount = 2;
        break;
      case kHelloNotAHello:
        h = transactionHeader(1, kProbeEcho, FLAG_ONEWAY, 0, 0, false);
        break;
      case kHelloGarbage:
        (void)send(primary_, readData(in_));
        // Nothing more comes: the runtime must not wait out its handshake on half a hello.
        ::shutdown(primary_.stream.fd(), SHUT_WR);
        hostile_ = true;
        return false;
      default:
        primary_.close();
        hostile_ = true;
        return false;
    }
    hostile_ = true;
    const WireObject objects[2] = {root, root};
    (void)send(primary_, encodeFrame(h, nullptr, objects));
    return false;
  }

  // The runtime's hello: always first, always well formed. False when the runtime closed instead
  // (it refuses a broken hello of ours only after sending its own).
  bool readHello() {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result =
        primary_.reader.next(primary_.stream, &primary_.frame, &why, deadline());
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    if (result != FrameReader::Result::kFrame) {
      primary_.open = false;
      return false;
    }
    const Frame& f = primary_.frame;
    FUZZ_EXPECT(f.header.kind == kHello && f.header.code == kProtocolVersion);
    // A server on a path reads the client's hello first, and refuses one it cannot accept.
    if (f.header.flags != 0) {
      FUZZ_EXPECT(f.header.flags == ::binder_host::transport::kHelloRefused && hostile_);
      primary_.open = false;
      return false;
    }
    if (!f.objects.empty()) {
      FUZZ_EXPECT(f.objects.front().kind == kSenderObject);
      theirRoot_ = f.objects.front().id;
      noteTheirObject(theirRoot_);
    }
    return true;
  }

  // One operation of the fuzzer's side.
  void step(PeerOp op) {
    if (std::getenv("ZTCHIP_SESSION_TRACE") != nullptr) {
      std::fprintf(stderr, "step %d (hostile %d)\n", op, hostile_);
    }
    switch (op) {
      case kOpenChannel:
        openChannel(static_cast<ChannelOffer>(in_.byte() % 4));
        break;
      case kCall:
        call();
        break;
      case kOneway:
        oneway();
        break;
      case kRelease:
        release();
        break;
      case kOnewayDone:
        onewayDone(static_cast<OnewayCredit>(in_.byte() % kOnewayCredits));
        break;
      case kGarbage:
        garbage();
        break;
      case kRawFrame:
        rawFrame();
        break;
      case kCloseChannel:
        if (PeerStream* channel = ownChannel(in_.byte())) channel->close();
        break;
      default:
        break;
    }
  }

  // Serves the runtime (its frames on the primary, its calls on its channels) until a frame
  // arrives on `awaited`, `doneFd` becomes readable, or the streams close.
  Wake pump(PeerStream* awaited, int doneFd) {
    const Deadline until = deadline();
    awaiting_.push_back(awaited);
    struct Pop {
      std::vector<PeerStream*>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{awaiting_};
    while (true) {
      std::vector<pollfd> fds;
      std::vector<PeerStream*> streams;
      auto watch = [&](PeerStream* s) {
        if (s == nullptr || !s->open) return;
        fds.push_back({s->stream.fd(), POLLIN, 0});
        streams.push_back(s);
      };
      watch(awaited);
      watch(&primary_);
      // A channel that an outer answer waits on keeps its reply for that wait.
      for (auto& channel : theirs_) {
        if (std::find(awaiting_.begin(), awaiting_.end(), channel.get()) == awaiting_.end()) {
          watch(channel.get());
        }
      }
      if (doneFd >= 0) fds.push_back({doneFd, POLLIN, 0});
      if (awaited != nullptr && !awaited->open) return Wake::kClosed;
      if (fds.empty()) return Wake::kClosed;
      // A reader may hold the start of a next frame already, which poll cannot see.
      bool buffered = false;
      for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i]->reader.hasBufferedBytes()) {
          fds[i].revents = POLLIN;
          buffered = true;
        }
      }
      if (!buffered) {
        const int ready = ::poll(fds.data(), fds.size(), until.remainingMs());
        if (ready == 0) return Wake::kTimedOut;
        if (ready < 0) continue;
      }
      // The awaited stream first: what the runtime sent there came before its later frames.
      for (size_t i = 0; i < streams.size(); ++i) {
        if (fds[i].revents == 0) continue;
        PeerStream* s = streams[i];
        const bool gotFrame = readFrame(s);
        if (s == awaited) return gotFrame ? Wake::kFrame : Wake::kClosed;
        // Once the runtime has ended the session, a channel offered since may never be read.
        if (!gotFrame && s == &primary_ && awaited != nullptr) return Wake::kClosed;
        if (!gotFrame) break;
        if (s == &primary_) {
          onPrimaryFrame(s->frame);
        } else {
          // The runtime calls on its own channel; a fresh script byte says how to answer. A reply
          // there answers a call back of ours that stopped waiting (its channel was closed, or it
          // ran out of patience): late, and no one's.
          FUZZ_EXPECT(s->frame.header.kind == kTransaction || s->frame.header.kind == kReply);
          if (s->frame.header.kind == kReply) {
            noteIncoming(s->frame);
          } else {
            answer(s, 0);
          }
        }
        break;  // the vectors may have changed
      }
      if (doneFd >= 0 && fds.back().revents != 0) return Wake::kDone;
    }
  }

  // Answers the transaction in `s->frame` as the input says (kAnswerEcho once it has ended).
  void answer(PeerStream* s, int depth) {
    const FrameHeader request = s->frame.header;
    FUZZ_EXPECT((request.flags & FLAG_ONEWAY) == 0);
    noteIncoming(s->frame);
    const size_t entry = answered_.size();
    answered_.push_back({request.code, Bytes(s->frame.data, s->frame.data + request.dataSize)});
    if (request.fdCount != 0) {
      FUZZ_EXPECT(request.code == ::binder_host::kDumpTransaction);
      UniqueFd fd = s->reader.takeFd();
      FUZZ_EXPECT(fd.valid());
      (void)!::write(fd.get(), "fuzz\n", 5);
    }
    respond(s, depth, request, entry);
  }

  // The answer to the request of answered_[entry] (its frame may be gone: a call back reuses it).
  void respond(PeerStream* s, int depth, const FrameHeader& request, size_t entry) {
    const Bytes requestData = answered_[entry].data;  // nested answers may move the entries
    const auto kind = static_cast<AnswerKind>(in_.byte() % kAnswerKinds);
    if (std::getenv("ZTCHIP_SESSION_TRACE") != nullptr) {
      std::fprintf(stderr, "answer %d to code %u (hostile %d)\n", kind, request.code, hostile_);
    }
    switch (kind) {
      case kAnswerEcho:
        (void)send(*s, encodeFrame(replyHeader(0, requestData.size(), 0), requestData.data()));
        answered_[entry].echoed = true;
        return;
      case kAnswerStatus:
        (void)send(*s, encodeFrame(replyHeader(scriptedFailure(in_.byte()), 0, 0)));
        return;
      case kAnswerBinder: {
        Bytes data;
        std::vector<WireObject> objects;
        placeObjects(static_cast<ObjectChoice>(in_.byte() % kObjectChoices), 0, &data, &objects);
        (void)send(*s, encodeFrame(replyHeader(0, data.size(), objects.size()), data.data(),
                                   objects.data()));
        return;
      }
      case kAnswerNested: {
        const uint64_t target = pickTarget();
        const uint32_t code = FIRST_CALL_TRANSACTION + in_.byte() % 8;
        Bytes data = token_;
        {
          const Bytes array = byteArrayParcel(readData(in_));
          data.insert(data.end(), array.begin(), array.end());
        }
        if (depth >= kMaxNesting) {
          respond(s, depth, request, entry);
          return;
        }
        (void)send(*s, encodeFrame(transactionHeader(target, code, 0, data.size(), 0, false),
                                   data.data()));
        // The runtime serves it on the thread that waits for our answer, and may call back
        // again meanwhile; once its reply is in, our answer goes.
        while (true) {
          if (pump(s, -1) != Wake::kFrame) return;
          if (s->frame.header.kind == kReply) {
            noteIncoming(s->frame);
            break;
          }
          FUZZ_EXPECT(s->frame.header.kind == kTransaction);
          answer(s, depth + 1);
        }
        respond(s, depth + 1, request, entry);
        return;
      }
      case kAnswerDescriptor: {
        Bytes data = stringParcel(kProbeDescriptor);
        (void)send(*s, encodeFrame(replyHeader(0, data.size(), 0), data.data()));
        return;
      }
      case kAnswerGarbage:
        hostile_ = true;
        (void)send(*s, readData(in_));
        s->close();  // no half frame left for the runtime to wait on
        return;
      case kAnswerClose:
        hostile_ = true;
        s->close();
        return;
      case kAnswerWrongKind:
        hostile_ = true;
        (void)send(*s, encodeFrame(helloHeader(false)));
        s->close();
        return;
      case kAnswerData: {
        const Bytes data = readData(in_);
        (void)send(*s, encodeFrame(replyHeader(0, data.size(), 0), data.data()));
        return;
      }
      default:
        return;
    }
  }

  // The runtime's two-way calls that the fuzzer answered since the last take, in order.
  struct Answered {
    uint32_t code = 0;
    Bytes data;
    bool echoed = false;  // with its own data
  };
  std::vector<Answered> takeAnswered() { return std::exchange(answered_, {}); }

  // Ends the fuzzer's side: every stream closed, so the runtime's session ends.
  void finish() {
    primary_.drop();
    for (auto& c : own_) c->drop();
    for (auto& c : theirs_) c->drop();
    own_.clear();
    theirs_.clear();
  }

 private:
  static Deadline deadline() { return Deadline::after(kPatience); }

  static bool send(PeerStream& s, const Bytes& bytes, const int* fds = nullptr,
                   size_t fdCount = 0) {
    if (!s.open) return false;
    const iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return s.stream.write(&iov, 1, fds, fdCount, deadline()) == IoResult::kOk;
  }

  // Reads one frame of the runtime's; false when the stream ended.
  bool readFrame(PeerStream* s) {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = s->reader.next(s->stream, &s->frame, &why, deadline());
    // Whatever we sent, the runtime itself never sends a frame that is not well formed.
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    if (result == FrameReader::Result::kFrame) return true;
    s->open = false;
    if (s == &primary_) FUZZ_EXPECT(hostile_ || closedByClient_);
    return false;
  }

  void onPrimaryFrame(const Frame& f) {
    switch (f.header.kind) {
      case kTransaction:
        FUZZ_EXPECT((f.header.flags & FLAG_ONEWAY) != 0 && f.header.fdCount == 0);
        noteIncoming(f);
        uncredited_ += frameSize(f.header);
        return;
      case kRelease:
        for (const WireRelease& r : f.releases) {
          auto it = ownSent_.find(r.id);
          FUZZ_EXPECT(it != ownSent_.end() && it->second >= r.count);
          it->second -= r.count;
        }
        return;
      case kChannel: {
        UniqueFd fd = primary_.reader.takeFd();
        FUZZ_EXPECT(fd.valid());
        theirs_.push_back(std::make_unique<PeerStream>(std::move(fd)));
        return;
      }
      case kOnewayDone:
        return;
      default:
        FUZZ_EXPECT(!"a frame kind the runtime never sends on the primary");
    }
  }

  // Binders in a frame of the runtime's: its own objects, or ours that we sent it.
  void noteIncoming(const Frame& f) {
    for (const WireObject& o : f.objects) {
      if (o.kind == kSenderObject) {
        noteTheirObject(o.id);
      } else {
        FUZZ_EXPECT(ownSent_.count(o.id) != 0);
      }
    }
  }

  void noteTheirObject(uint64_t id) {
    Held& held = their_[id];
    if (held.received++ == 0) theirIds_.push_back(id);
  }

  uint64_t newOwnId() {
    const uint64_t id = nextOwnId_++;
    ownSent_[id];
    return id;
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

  PeerStream* ownChannel(uint8_t selector) {
    if (own_.empty()) return nullptr;
    PeerStream* s = own_[selector % own_.size()].get();
    return s->open ? s : nullptr;
  }

  // Appends binder slots at the end of `data` and their objects, as the choice says.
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

  // The request of a call or one-way transaction as the input says: code, data and objects, and
  // whether an honest reply must echo `*echo`.
  struct Request {
    uint64_t target = 0;
    uint32_t code = 0;
    Bytes data;
    std::vector<WireObject> objects;
    bool withFd = false;
    bool echoes = false;
    Bytes echo;
  };

  Request request(bool oneway) {
    Request r;
    struct Trace {
      const Request& r;
      ~Trace() {
        if (std::getenv("ZTCHIP_SESSION_TRACE") != nullptr) {
          std::fprintf(stderr, "  request code %u target %llu objects %zu data %zu\n", r.code,
                       static_cast<unsigned long long>(r.target), r.objects.size(), r.data.size());
        }
      }
    } trace{r};
    r.target = pickTarget();
    const auto code = static_cast<CodeChoice>(in_.byte() % kCodeChoices);
    const auto objects = static_cast<ObjectChoice>(in_.byte() % kObjectChoices);
    const Bytes payload = readData(in_);
    switch (code) {
      case kCodeEcho:
        r.code = kProbeEcho;
        r.data = token_;
        {
          const Bytes array = byteArrayParcel(payload);
          r.data.insert(r.data.end(), array.begin(), array.end());
        }
        r.echo.assign(r.data.begin() + static_cast<ptrdiff_t>(token_.size()), r.data.end());
        r.echoes = !oneway;  // every object of the runtime's is a probe
        placeObjects(objects, 0, &r.data, &r.objects);
        break;
      case kCodeGiveBinder:
      case kCodeKeep:
      case kCodeCallBack:
      case kCodeCallBackOneway:
      case kCodePingBack:
        r.code = kProbeEcho + code;
        r.data = token_;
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
        r.withFd = !oneway;
        if (oneway) hostile_ = true;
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
    return r;
  }

  void openChannel(ChannelOffer offer) {
    if (own_.size() >= kMaxOwnChannels) hostile_ = true;
    const Bytes frame = encodeFrame(channelHeader());
    UniqueFd near, far;
    FUZZ_EXPECT(socketPair(&near, &far));
    switch (offer) {
      case kOfferSocket: {
        const int fd = far.get();
        if (send(primary_, frame, &fd, 1))
          own_.push_back(std::make_unique<PeerStream>(std::move(near)));
        return;
      }
      case kOfferNoFd:
        hostile_ = true;
        (void)send(primary_, frame);
        return;
      case kOfferPipe: {
        hostile_ = true;
        int p[2];
        FUZZ_EXPECT(::pipe2(p, O_CLOEXEC) == 0);
        UniqueFd readEnd(p[0]), writeEnd(p[1]);
        const int fd = readEnd.get();
        (void)send(primary_, frame, &fd, 1);
        return;
      }
      default: {
        hostile_ = true;
        // The runtime keeps the spare descriptor for the next frame that needs one: a later
        // channel of ours would reach a socket of its own, and calls on it would get no answer.
        fdsAstray_ = true;
        const int fds[2] = {far.get(), near.get()};
        (void)send(primary_, frame, fds, 2);
        return;
      }
    }
  }

  void call() {
    PeerStream* channel = ownChannel(in_.byte());
    Request r = request(false);
    if (channel == nullptr) return;
    int pipeFds[2] = {-1, -1};
    if (r.withFd) FUZZ_EXPECT(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0);
    UniqueFd dumpRead(pipeFds[0]), dumpWrite(pipeFds[1]);
    const bool honest = !hostile_;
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
      const Wake wake = pump(channel, -1);
      FUZZ_EXPECT(wake != Wake::kTimedOut);
      if (wake != Wake::kFrame) {
        FUZZ_EXPECT(!honest || hostile_ || Probe::get().timeouts() != timeouts);
        return;
      }
      if (channel->frame.header.kind == kReply) break;
      // The probe calls back on the channel of our call: answer, then its reply comes.
      FUZZ_EXPECT(channel->frame.header.kind == kTransaction);
      if (nested >= kMaxNesting) {
        channel->close();
        return;
      }
      answer(channel, 0);
    }
    const Frame& reply = channel->frame;
    noteIncoming(reply);
    if (r.echoes && honest && !hostile_ && Probe::get().timeouts() == timeouts) {
      FUZZ_EXPECT(reply.header.code == 0);
      FUZZ_EXPECT(Bytes(reply.data, reply.data + reply.header.dataSize) == r.echo);
    }
  }

  void oneway() {
    Request r = request(true);
    (void)send(primary_, encodeFrame(transactionHeader(r.target, r.code, FLAG_ONEWAY, r.data.size(),
                                                       r.objects.size(), false),
                                     r.data.data(), r.objects.data()));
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
      Held& held = their_[id];
      if (how == kReleaseExact) {
        releases.push_back({id, held.received, held.returned});
        their_.erase(id);
        theirIds_.erase(theirIds_.begin() + static_cast<ptrdiff_t>(index));
      } else {
        hostile_ = true;
        releases.push_back({id, how == kReleaseZero ? 0 : held.received + 1, 0});
      }
    }
    (void)send(primary_, encodeRelease(releases));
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
    (void)send(primary_, encodeFrame(onewayDoneHeader(static_cast<uint32_t>(bytes))));
  }

  // Where a hand-made frame goes: the primary, or one of our channels (closed after it, so that
  // the runtime never waits on the rest of a frame that will not come).
  PeerStream* where() {
    const uint8_t selector = in_.byte();
    if (selector == kOnPrimary || own_.empty()) return &primary_;
    return ownChannel(selector);
  }

  void garbage() {
    hostile_ = true;
    PeerStream* s = where();
    const Bytes bytes = readData(in_);
    if (s == nullptr) return;
    (void)send(*s, bytes);
    if (s == &primary_) {
      fdsAstray_ = true;
    } else {
      s->close();
    }
  }

  void rawFrame() {
    hostile_ = true;
    PeerStream* s = where();
    FrameHeader h = helloHeader(false);
    h.kind = in_.byte();
    h.fdCount = in_.byte() % 3;
    h.flags = in_.u32();
    h.code = in_.u32();
    h.target = pickTarget();
    const Bytes data = readData(in_);
    h.dataSize = static_cast<uint32_t>(data.size());
    if (s == nullptr) return;
    UniqueFd near, far;
    FUZZ_EXPECT(socketPair(&near, &far));
    const int fds[2] = {far.get(), near.get()};
    (void)send(*s, encodeFrame(h, data.data()), fds, h.fdCount);
    if (h.fdCount != 0 || s == &primary_) fdsAstray_ = true;
    if (s != &primary_) s->close();
  }

  struct Held {
    uint32_t received = 0;
    uint32_t returned = 0;
  };

  PeerStream primary_;
  Input& in_;
  Bytes token_;
  std::vector<std::unique_ptr<PeerStream>> own_;     // channels the fuzzer calls on
  std::vector<std::unique_ptr<PeerStream>> theirs_;  // channels the runtime calls on
  std::map<uint64_t, Held> their_;                   // the runtime's objects we hold
  std::vector<uint64_t> theirIds_;
  std::map<uint64_t, uint64_t> ownSent_;  // our objects: sends not yet released by the runtime
  uint64_t nextOwnId_ = 1;
  uint64_t theirRoot_ = 0;
  uint64_t uncredited_ = 0;  // bytes of the runtime's one-way frames not yet reported run
  bool hostile_ = false;
  bool fdsAstray_ = false;             // descriptors sent beside frames that had no use for them
  std::vector<PeerStream*> awaiting_;  // the streams that pumps, outer ones first, wait on
  std::vector<Answered> answered_;

 public:
  bool closedByClient_ = false;  // the client ended the session itself
};

}  // namespace ztchip_fuzz::session
