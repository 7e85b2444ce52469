// session_tcp_client_fuzzer: the fuzzer plays a hostile server on a plain TCP port of 127.0.0.1 to
// a client in this process (ABinderHost_connectAddress). It reads the client's join and hello,
// greets it as the input says, meets each connection the client opens (for its own calls, or
// because the server asked for one) by serving, closing or ignoring it, answers the client's calls,
// and sends channel requests, calls, one-way calls, releases, one-way reports, keepalives, garbage,
// early closes and silences of its own (layout: session_tcp_client_script.h). Plain TCP: a TLS
// handshake per input would cost most of it, and what comes after the handshake is the same.
// Each input must end in bounded time with every call of the client's returning a status, every
// descriptor closed and every reference of the client's own binders as it was; while the script
// keeps to the protocol, an echo must come back byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "session_client.h"
#include "session_tcp_client_script.h"
#include "session_tcp_peer.h"
#include "transport/tcp_link.h"

namespace {

using namespace ztchip_fuzz::session;

// The client's calls run out of time after this: each wait the script leaves unanswered costs it.
constexpr uint32_t kClientCallTimeoutMs = 100;
constexpr uint32_t kClientConnectTimeoutMs = 200;
constexpr uint32_t kShortDeathDetectionMs = 200;
// Waits of the client's that one input may leave to run out (a silent hello, connection or stall).
constexpr int kSlowWaits = 1;
constexpr uint64_t kServerRootId = 1;

// A listening socket on a port of loopback's own choosing.
UniqueFd listenOnLoopback(uint16_t* port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  FUZZ_EXPECT(fd.valid());
  const int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  FUZZ_EXPECT(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
  FUZZ_EXPECT(::listen(fd.get(), 64) == 0);
  FUZZ_EXPECT(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0);
  *port = ntohs(address.sin_port);
  return fd;
}

class TcpServerPeer {
 public:
  enum class Wake { kFrame, kDone, kClosed };

  // The runtime's two-way calls that the fuzzer answered since the last take, in order.
  struct Answered {
    uint32_t code = 0;
    Bytes data;
    bool echoed = false;  // with its own data
  };

  TcpServerPeer(UniqueFd listener, ztchip_fuzz::Input* in, bool shortDeathDetection)
      : listener_(std::move(listener)), in_(*in), shortDeathDetection_(shortDeathDetection) {
    probeToken_ = Probe::get().token();
    static uint8_t counter = 0;
    ++counter;
    for (size_t i = 0; i < token_.size(); ++i) token_[i] = static_cast<uint8_t>(counter * 31 + i);
  }
  TcpServerPeer(const TcpServerPeer&) = delete;
  TcpServerPeer& operator=(const TcpServerPeer&) = delete;
  ~TcpServerPeer() { finish(); }

  // Whether the fuzzer's side has kept to the protocol (and to time) so far, and the session is
  // still meant to run.
  bool honest() const { return !hostile_ && !shortDeathDetection_ && !closedByClient_; }
  void noteClientCloses() { closedByClient_ = true; }
  std::vector<Answered> takeAnswered() { return std::exchange(answered_, {}); }

  // Meets the client's primary connection and greets it as `how` says. Gives the status its
  // connect must return, or kAnyStatus.
  static constexpr binder_status_t kAnyStatus = 1;
  binder_status_t greet(ServerHello how) {
    if (how == kServerHelloNobody) {
      hostile_ = true;
      return STATUS_NAME_NOT_FOUND;
    }
    // Only a machine too loaded to run the client's connect within its timeout fails to meet it:
    // the connect then gives STATUS_TIMED_OUT.
    UniqueFd fd = acceptFrom(listener_.get(), kPatience);
    if (!fd.valid()) {
      hostile_ = true;
      return STATUS_TIMED_OUT;
    }
    primary_ = connectionOf(std::move(fd));
    // The client's join, then its hello: both before it reads a byte of ours.
    if (!readGreeting()) return STATUS_TIMED_OUT;
    const FrameHeader& join = primary_->frame.header;
    FUZZ_EXPECT(join.kind == kJoin && join.flags == kJoinNewSession && join.dataSize == 0);
    if (!readGreeting()) return STATUS_TIMED_OUT;
    const FrameHeader& hello = primary_->frame.header;
    FUZZ_EXPECT(hello.kind == kHello && hello.code == kProtocolVersion && hello.flags == 0);
    // A TCP client has no root to offer, and no token.
    FUZZ_EXPECT(hello.objectCount == 0 && hello.dataSize == 0);

    FrameHeader h = helloHeader(true, true);
    WireObject root{0, kSenderObject, kServerRootId};
    binder_status_t expected = STATUS_BAD_VALUE;
    switch (how) {
      case kServerHelloRoot:
        ownSent_[kServerRootId] = 1;
        expected = STATUS_OK;
        break;
      case kServerHelloNoRoot:
        h = helloHeader(false, true);
        expected = STATUS_NAME_NOT_FOUND;
        break;
      case kServerHelloNoToken:
        h = helloHeader(true, false);
        break;
      case kServerHelloShortToken:
        h.dataSize = kSessionTokenSize - 1;
        break;
      case kServerHelloReceiverRoot:
        root.kind = kReceiverObject;
        break;
      case kServerHelloRefused:
        h = refusedHelloHeader();
        expected = STATUS_WOULD_BLOCK;
        break;
      case kServerHelloWrongVersion:
        h.code = kProtocolVersion + 1 + in_.byte();
        break;
      case kServerHelloNotAHello:
        h = keepaliveHeader(false);
        break;
      case kServerHelloGarbage:
        hostile_ = true;
        unaccounted_ = true;
        (void)send(*primary_, readData(in_));
        ::shutdown(primary_->stream->fd(), SHUT_WR);
        return kAnyStatus;
      case kServerHelloSilent:
        if (slowWaits_ > 0) {
          --slowWaits_;
          hostile_ = true;
          return STATUS_TIMED_OUT;
        }
        [[fallthrough]];
      default:
        hostile_ = true;
        primary_->close();
        return STATUS_DEAD_OBJECT;
    }
    if (expected != STATUS_OK) hostile_ = true;
    (void)send(*primary_, encodeFrame(h, token_.data(), &root));
    return expected;
  }

  // One operation of the server's.
  void step(TcpServerOp op) {
    switch (op) {
      case kSrvChannelRequest:
        channelRequest();
        break;
      case kSrvCall:
        call();
        break;
      case kSrvOneway:
        oneway();
        break;
      case kSrvRelease:
        release();
        break;
      case kSrvOnewayDone:
        onewayDone(static_cast<OnewayCredit>(in_.byte() % kOnewayCredits));
        break;
      case kSrvKeepalive:
        keepalive(in_.byte());
        break;
      case kSrvGarbage:
        garbage();
        break;
      case kSrvRawFrame:
        rawFrame();
        break;
      case kSrvCloseChannel:
        if (TcpConnection* c = channel(in_.byte())) {
          hostile_ = true;
          c->close();
        }
        break;
      case kSrvClosePrimary:
        hostile_ = true;
        primary_->close();
        break;
      case kSrvStall:
        stall();
        break;
      case kSrvStopListening:
        hostile_ = true;
        listener_.reset();
        break;
      default:
        break;
    }
  }

  // Serves the client (its frames on the primary, its calls on its connections, the connections
  // it opens) until a frame arrives on `awaited`, `doneFd` becomes readable, or `awaited` closes;
  // with `untilConnection`, until the client opens a connection (kDone) or its primary ends.
  Wake pump(TcpConnection* awaited, int doneFd, bool untilConnection = false) {
    const Deadline until = deadline();
    awaiting_.push_back(awaited);
    struct Pop {
      std::vector<TcpConnection*>& stack;
      ~Pop() { stack.pop_back(); }
    } pop{awaiting_};
    while (true) {
      if (awaited != nullptr && !awaited->open) return Wake::kClosed;
      // Once the port is closed, or the session is over, no connection comes.
      if (untilConnection && (!primary_->open || !listener_.valid())) return Wake::kClosed;
      std::vector<pollfd> fds;
      std::vector<TcpConnection*> connections;
      auto watch = [&](TcpConnection* c) {
        if (c == nullptr || !c->open || c->stream == nullptr) return;
        // A connection that an outer wait is on keeps its frames for that wait.
        if (c != awaited && std::find(awaiting_.begin(), awaiting_.end(), c) != awaiting_.end()) {
          return;
        }
        if (std::find(connections.begin(), connections.end(), c) != connections.end()) return;
        fds.push_back({c->stream->fd(), POLLIN, 0});
        connections.push_back(c);
      };
      watch(awaited);
      watch(primary_.get());
      for (auto& c : clientChannels_) watch(c.get());
      for (auto& c : serverChannels_) watch(c.get());
      const size_t listenerAt = fds.size();
      fds.push_back({listener_.get(), POLLIN, 0});
      if (doneFd >= 0) fds.push_back({doneFd, POLLIN, 0});
      // A reader may hold the start of a next frame already, which poll cannot see.
      bool buffered = false;
      for (size_t i = 0; i < connections.size(); ++i) {
        if (connections[i]->reader.hasBufferedBytes()) {
          fds[i].revents = POLLIN;
          buffered = true;
        }
      }
      if (!buffered) {
        const int ready = ::poll(fds.data(), fds.size(), until.remainingMs());
        // Every call of the client's is bounded by its timeout, well within our patience.
        FUZZ_EXPECT(ready != 0);
        if (ready < 0) continue;
      }
      bool handled = false;
      for (size_t i = 0; i < connections.size() && !handled; ++i) {
        if (fds[i].revents == 0) continue;
        handled = true;
        TcpConnection* c = connections[i];
        const bool gotFrame = readFrame(c);
        if (c == awaited) return gotFrame ? Wake::kFrame : Wake::kClosed;
        if (!gotFrame) break;
        if (c == primary_.get()) {
          onPrimaryFrame(c->frame);
        } else if (c->frame.header.kind == kTransaction) {
          answer(c, 0);
        } else {
          // A reply to a call of ours that stopped waiting for it: late, and no one's.
          FUZZ_EXPECT(c->frame.header.kind == kReply);
          noteIncoming(c->frame);
        }
      }
      if (handled) continue;  // the lists may have changed
      if (fds[listenerAt].revents != 0) {
        acceptConnection();
        if (untilConnection) return Wake::kDone;
        continue;
      }
      if (doneFd >= 0 && fds.back().revents != 0) return Wake::kDone;
    }
  }

  // Closes every connection of the fuzzer's (the sockets themselves).
  void finish() {
    primary_.reset();
    clientChannels_.clear();
    serverChannels_.clear();
    silent_.clear();
    listener_.reset();
  }

 private:
  static Deadline deadline() { return Deadline::after(kPatience); }

  static std::unique_ptr<TcpConnection> connectionOf(UniqueFd fd) {
    std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(fd));
    FUZZ_EXPECT(stream != nullptr);
    return std::make_unique<TcpConnection>(std::move(stream));
  }

  static bool send(TcpConnection& c, const Bytes& bytes) { return c.send(bytes, deadline()); }

  // Reads one frame of the client's: false when the connection ended.
  bool readFrame(TcpConnection* c) {
    const FrameReader::Result result = c->readFrame(deadline());
    if (result == FrameReader::Result::kFrame) return true;
    c->open = false;
    // The client ends an honest session only when it is told to.
    if (c == primary_.get()) FUZZ_EXPECT(!honest());
    return false;
  }

  // A frame of the client's greeting; false when it gave up first (its connect ran out of time).
  bool readGreeting() {
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result =
        primary_->reader.next(*primary_->stream, &primary_->frame, &why, deadline());
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    if (result == FrameReader::Result::kFrame) return true;
    hostile_ = true;
    primary_->open = false;
    return false;
  }

  // A connection the client opened: its join names this session and a use the client may have.
  // Then the input says whether the server serves it, closes it or never reads it again.
  void acceptConnection() {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) return;
    std::unique_ptr<TcpConnection> c = connectionOf(std::move(fd));
    DecodeError why = DecodeError::kNone;
    const FrameReader::Result result = c->reader.next(*c->stream, &c->frame, &why, deadline());
    FUZZ_EXPECT(result != FrameReader::Result::kMalformed);
    FUZZ_EXPECT(result != FrameReader::Result::kTimedOut);
    // A connect that gave up (its call ran out of time, its session ended) may send nothing.
    if (result != FrameReader::Result::kFrame) return;
    const Frame& join = c->frame;
    FUZZ_EXPECT(join.header.kind == kJoin && join.header.dataSize == kSessionTokenSize);
    FUZZ_EXPECT(std::equal(token_.begin(), token_.end(), join.data));
    const bool forServerCalls = join.header.flags == kJoinServerCalls;
    if (forServerCalls) {
      // Only ever as many as the server asked for.
      FUZZ_EXPECT(requestsUnmet_ > 0);
      --requestsUnmet_;
    } else {
      FUZZ_EXPECT(join.header.flags == kJoinClientCalls);
    }
    switch (static_cast<AcceptKind>(in_.byte() % kAcceptKinds)) {
      case kAcceptServe:
        (forServerCalls ? serverChannels_ : clientChannels_).push_back(std::move(c));
        return;
      case kAcceptSilent:
        // A call of the client's on it waits out its timeout; a serving thread, the session.
        if (forServerCalls || slowWaits_ > 0) {
          if (!forServerCalls) --slowWaits_;
          hostile_ = true;
          silent_.push_back(std::move(c));
          return;
        }
        [[fallthrough]];
      default:
        hostile_ = true;
        return;  // closed as it goes
    }
  }

  void onPrimaryFrame(const Frame& f) {
    switch (f.header.kind) {
      case kTransaction:
        FUZZ_EXPECT((f.header.flags & FLAG_ONEWAY) != 0 && f.header.fdCount == 0);
        FUZZ_EXPECT(unaccounted_ || ownSent_.count(f.header.target) != 0);
        noteIncoming(f);
        uncredited_ += frameSize(f.header);
        return;
      case ::binder_host::transport::kRelease:
        for (const WireRelease& r : f.releases) {
          auto it = ownSent_.find(r.id);
          if (unaccounted_ && (it == ownSent_.end() || it->second < r.count)) continue;
          FUZZ_EXPECT(it != ownSent_.end() && it->second >= r.count);
          it->second -= r.count;
        }
        return;
      case ::binder_host::transport::kOnewayDone:
        // Never more than the server sent.
        FUZZ_EXPECT(unaccounted_ || f.header.code <= onewaySent_);
        onewaySent_ -= std::min<uint64_t>(onewaySent_, f.header.code);
        return;
      case kKeepalive:
        if ((f.header.flags & kKeepaliveAnswer) == 0) {
          (void)send(*primary_, encodeFrame(keepaliveHeader(true)));
        } else {
          // An answer, to a question of the server's.
          FUZZ_EXPECT(unaccounted_ || questions_ > 0);
          if (questions_ > 0) --questions_;
        }
        return;
      default:
        FUZZ_EXPECT(!"a frame kind a TCP client never sends on its primary");
    }
  }

  // Binders in a frame of the client's: its own objects, or the server's that it was sent.
  void noteIncoming(const Frame& f) {
    for (const WireObject& o : f.objects) {
      if (o.kind == kSenderObject) {
        Held& held = their_[o.id];
        if (held.received++ == 0) theirIds_.push_back(o.id);
      } else {
        FUZZ_EXPECT(unaccounted_ || ownSent_.count(o.id) != 0);
      }
    }
  }

  uint64_t newOwnId() {
    const uint64_t id = nextOwnId_++;
    ++ownSent_[id];
    return id;
  }

  // An id of the client's objects that the server holds, as the selector says.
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

  // A connection of the client's, its calls' first and then the server's.
  TcpConnection* channel(uint8_t selector) {
    const size_t count = clientChannels_.size() + serverChannels_.size();
    if (count == 0) return nullptr;
    const size_t index = selector % count;
    TcpConnection* c = index < clientChannels_.size()
                           ? clientChannels_[index].get()
                           : serverChannels_[index - clientChannels_.size()].get();
    return c->open ? c : nullptr;
  }

  // Binders in a reply of the server's, as the choice says.
  void placeObjects(ObjectChoice choice, Bytes* data, std::vector<WireObject>* objects) {
    switch (choice) {
      case kOwnObject:
        appendBinderSlot(kSenderObject, newOwnId(), data, objects);
        break;
      case kTheirObject:
      case kBothObjects:
        if (theirIds_.empty()) {
          hostile_ = true;
          appendBinderSlot(kReceiverObject, 1, data, objects);
        } else {
          const uint64_t id = theirIds_[in_.byte() % theirIds_.size()];
          appendBinderSlot(kReceiverObject, id, data, objects);
          ++their_[id].returned;
        }
        if (choice == kBothObjects) appendBinderSlot(kSenderObject, newOwnId(), data, objects);
        break;
      case kForgedObject:
        hostile_ = true;
        appendBinderSlot(kReceiverObject, 1000 + in_.byte(), data, objects);
        break;
      case kBadOffset:
        hostile_ = true;
        appendBinderSlot(kSenderObject, newOwnId(), data, objects);
        objects->back().offset = static_cast<uint32_t>(data->size()) - 4;
        break;
      default:
        break;
    }
  }

  // A request of the server's as the input says, and the data an echo of it must carry back.
  struct Request {
    uint64_t target = 0;
    uint32_t code = 0;
    Bytes data;
    std::vector<WireObject> objects;
    bool echoes = false;
    Bytes echo;
  };

  Request request(bool oneway) {
    Request r;
    r.target = pickTarget();
    const auto code = static_cast<CodeChoice>(in_.byte() % kCodeChoices);
    const Bytes payload = readData(in_);
    switch (code) {
      case kCodeEcho:
        r.code = kProbeEcho;
        r.data = probeToken_;
        r.echo = byteArrayParcel(payload);
        r.data.insert(r.data.end(), r.echo.begin(), r.echo.end());
        r.echoes = !oneway;
        break;
      case kCodeGiveBinder:
      case kCodeKeep:
      case kCodeCallBack:
      case kCodeCallBackOneway:
      case kCodePingBack:
        r.code = kProbeEcho + code;
        r.data = probeToken_;
        appendBinderSlot(kSenderObject, newOwnId(), &r.data, &r.objects);
        r.data.insert(r.data.end(), payload.begin(), payload.end());
        break;
      case kCodePing:
        r.code = ::binder_host::kPingTransaction;
        r.data = payload;
        break;
      case kCodeDescriptor:
        r.code = ::binder_host::kDescriptorTransaction;
        break;
      default:
        // A dump whose descriptor cannot travel, or a code as it is.
        hostile_ = true;
        r.code = code == kCodeDump ? ::binder_host::kDumpTransaction : in_.u32();
        r.data = payload;
        break;
    }
    return r;
  }

  void channelRequest() {
    if (requests_ >= ABINDER_HOST_MAX_THREADS_PER_SESSION) hostile_ = true;
    if (!send(*primary_, encodeFrame(channelRequestHeader()))) return;
    ++requests_;
    ++requestsUnmet_;
  }

  // A two-way call on a connection the client opened for the server's calls.
  void call() {
    const uint8_t selector = in_.byte();
    const Request r = request(false);
    // A connection asked for and not yet come is waited for.
    if (serverChannels_.empty() && requestsUnmet_ > 0 && primary_->open) {
      (void)pump(nullptr, -1, /*untilConnection=*/true);
    }
    if (serverChannels_.empty()) return;
    TcpConnection* c = serverChannels_[selector % serverChannels_.size()].get();
    if (!c->open) return;
    const bool wasHonest = honest();
    const int timeouts = Probe::get().timeouts();
    if (!send(*c, encodeFrame(transactionHeader(r.target, r.code, 0, r.data.size(),
                                                r.objects.size(), false),
                              r.data.data(), r.objects.data()))) {
      return;
    }
    for (int nested = 0;; ++nested) {
      if (pump(c, -1) != Wake::kFrame) {
        FUZZ_EXPECT(!wasHonest || !honest() || Probe::get().timeouts() != timeouts);
        return;
      }
      if (c->frame.header.kind == kReply) break;
      // The client's handler calls back on the connection of our call: answer, then its reply.
      FUZZ_EXPECT(c->frame.header.kind == kTransaction);
      if (nested >= kMaxNesting) {
        hostile_ = true;
        c->close();
        return;
      }
      answer(c, 0);
    }
    const Frame& reply = c->frame;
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
    const uint8_t selector = in_.byte();
    const auto how = static_cast<ReleaseCount>(in_.byte() % kReleaseCounts);
    WireRelease r{5000u + selector, 1, 0};
    if (theirIds_.empty() || how == kReleaseUnknownId) {
      hostile_ = true;
    } else {
      const size_t index = selector % theirIds_.size();
      const uint64_t id = theirIds_[index];
      const Held held = their_[id];
      if (how == kReleaseExact) {
        r = {id, held.received, held.returned};
        their_.erase(id);
        theirIds_.erase(theirIds_.begin() + static_cast<ptrdiff_t>(index));
      } else {
        hostile_ = true;
        r = {id, how == kReleaseZero ? 0 : held.received + 1, 0};
      }
    }
    (void)send(*primary_, encodeRelease({r}));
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

  // Where a hand-made frame goes: the primary, or a connection (closed after it, so that the
  // client never waits on the rest of a frame that will not come).
  TcpConnection* where() {
    const uint8_t selector = in_.byte();
    if (selector == kOnPrimary) return primary_.get();
    TcpConnection* c = channel(selector);
    return c != nullptr ? c : primary_.get();
  }

  void garbage() {
    hostile_ = true;
    unaccounted_ = true;
    TcpConnection* c = where();
    (void)send(*c, readData(in_));
    if (c != primary_.get()) c->close();
  }

  void rawFrame() {
    hostile_ = true;
    unaccounted_ = true;
    TcpConnection* c = where();
    FrameHeader h = helloHeader(false);
    h.kind = in_.byte();
    h.flags = in_.u32();
    h.code = in_.u32();
    h.target = pickTarget();
    const Bytes data = readData(in_);
    h.dataSize = static_cast<uint32_t>(data.size());
    (void)send(*c, encodeFrame(h, data.data()));
    if (c != primary_.get()) c->close();
  }

  // A server that stops answering: the client must give it up within its death detection.
  void stall() {
    if (!shortDeathDetection_ || slowWaits_ == 0 || !primary_->open) return;
    --slowWaits_;
    hostile_ = true;
    const Deadline until = deadline();
    pollfd p{primary_->stream->fd(), POLLRDHUP, 0};
    int ready = -1;
    do {
      ready = ::poll(&p, 1, until.remainingMs());
    } while (ready < 0 && errno == EINTR);  // libFuzzer's timer
    FUZZ_EXPECT(ready == 1);
    primary_->close();
  }

  // Answers the client's call in `c->frame` as the input says.
  void answer(TcpConnection* c, int depth) {
    const FrameHeader request = c->frame.header;
    FUZZ_EXPECT((request.flags & FLAG_ONEWAY) == 0 && request.fdCount == 0);
    // The client calls the server's objects only.
    FUZZ_EXPECT(unaccounted_ || ownSent_.count(request.target) != 0);
    noteIncoming(c->frame);
    const size_t entry = answered_.size();
    answered_.push_back({request.code, Bytes(c->frame.data, c->frame.data + request.dataSize)});
    respond(c, depth, entry);
  }

  // The answer to the request of answered_[entry] (its frame may be gone: a call back reuses it).
  void respond(TcpConnection* c, int depth, size_t entry) {
    const Bytes requestData = answered_[entry].data;  // nested answers may move the entries
    switch (static_cast<AnswerKind>(in_.byte() % kAnswerKinds)) {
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
        placeObjects(static_cast<ObjectChoice>(in_.byte() % kObjectChoices), &data, &objects);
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
          respond(c, depth, entry);
          return;
        }
        (void)send(*c, encodeFrame(transactionHeader(target, code, 0, data.size(), 0, false),
                                   data.data()));
        // The client serves it on the thread that waits for our answer, and may call back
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
        respond(c, depth + 1, entry);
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
        c->close();  // no half frame left for the client to wait on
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

  struct Held {
    uint32_t received = 0;
    uint32_t returned = 0;
  };

  UniqueFd listener_;
  ztchip_fuzz::Input& in_;
  const bool shortDeathDetection_;
  Bytes probeToken_;  // the interface token of the probe's methods
  SessionToken token_{};
  std::unique_ptr<TcpConnection> primary_;
  std::vector<std::unique_ptr<TcpConnection>> clientChannels_;  // joined for the client's calls
  std::vector<std::unique_ptr<TcpConnection>> serverChannels_;  // joined for the server's calls
  std::vector<std::unique_ptr<TcpConnection>> silent_;          // taken and never read
  std::map<uint64_t, Held> their_;                              // the client's objects we hold
  std::vector<uint64_t> theirIds_;
  std::map<uint64_t, uint64_t> ownSent_;  // the server's objects: sends not yet released
  uint64_t nextOwnId_ = kServerRootId + 1;
  uint64_t uncredited_ = 0;  // bytes of the client's one-way frames not yet reported run
  uint64_t onewaySent_ = 0;  // bytes of the server's one-way frames the client has not reported
  size_t requests_ = 0;      // channel requests sent
  size_t requestsUnmet_ = 0;
  size_t questions_ = 0;  // keepalive questions of the server's not yet answered
  int slowWaits_ = kSlowWaits;
  bool hostile_ = false;
  // Bytes of the server's that may have made frames it does not account for (objects, one-ways,
  // keepalive questions).
  bool unaccounted_ = false;
  bool closedByClient_ = false;
  std::vector<TcpConnection*> awaiting_;  // the connections that pumps, outer ones first, wait on
  std::vector<Answered> answered_;
};

// Runs one client operation on the calling thread while this thread serves as the server.
void clientOp(ClientOp op, ztchip_fuzz::Input& in, Client& client, TcpServerPeer& server) {
  ClientCall call(op);
  if (!readClientCall(in, client, &call)) return;
  if (op == kClientDisconnect) server.noteClientCloses();
  const bool honest = server.honest();
  (void)server.takeAnswered();
  const int timeouts = Probe::get().timeouts();
  runClientCall(&call, client, kClientCallTimeoutMs, [&](int done) {
    FUZZ_EXPECT(server.pump(nullptr, done) == TcpServerPeer::Wake::kDone);
  });

  // Descriptors do not travel over TCP, whatever the server does.
  if (op == kClientDump && AIBinder_isRemote(call.binder) && honest) {
    FUZZ_EXPECT(call.status == STATUS_INVALID_OPERATION);
  }
  // A call that ran out of time (a loaded machine) proves nothing either way.
  if (!honest || !server.honest() || call.status == STATUS_TIMED_OUT ||
      Probe::get().timeouts() != timeouts || !AIBinder_isRemote(call.binder)) {
    return;
  }
  if (op == kClientOneway || op == kClientLinkToDeath) FUZZ_EXPECT(call.status == STATUS_OK);
  if (op == kClientTransact) expectEchoed(call, server.takeAnswered());
}

void runInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::Input in(data, size);
  const ProcessSnapshot before;
  const bool shortDeathDetection = (in.byte() & kSetupShortDeathDetection) != 0;
  uint16_t port = 0;
  UniqueFd listener = listenOnLoopback(&port);
  const std::string address = "tcp:127.0.0.1:" + std::to_string(port);
  Client client;
  {
    const auto hello = static_cast<ServerHello>(in.byte() % kServerHellos);
    if (hello == kServerHelloNobody) listener.reset();
    TcpServerPeer server(std::move(listener), &in, shortDeathDetection);
    binder_status_t connected = STATUS_UNKNOWN_ERROR;
    caller().start([&] {
      const ABinderHost_NetworkOptions options =
          plainOptions(shortDeathDetection ? kShortDeathDetectionMs : 0);
      ABinderHost_setThreadCallTimeout(kClientConnectTimeoutMs);
      connected = ABinderHost_connectAddress(address.c_str(), &options, &client.root);
    });
    const binder_status_t expected = server.greet(hello);
    caller().wait();
    FUZZ_EXPECT((connected == STATUS_OK) == (client.root != nullptr));
    // A connect that ran out of time on a loaded machine proves nothing.
    if (expected != TcpServerPeer::kAnyStatus && connected != STATUS_TIMED_OUT) {
      FUZZ_EXPECT(connected == expected);
    }
    if (connected == STATUS_OK) {
      while (in.restSize() > 0) {
        const uint8_t op = in.byte();
        if (op >= kFirstClientOp) {
          clientOp(clientOpOf(op), in, client, server);
        } else {
          server.step(static_cast<TcpServerOp>(op % kSrvOps));
        }
      }
    }
    client.end();
    server.finish();
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  (void)Probe::get();
  (void)deathRecipient();
  (void)caller();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  runInput(data, size);
  static unsigned inputs = 0;
  if (++inputs % 64 == 0) {
    const ProcessSnapshot before;
    expectFreshTcpSessionServes();
    before.expectRestored();
  }
  return 0;
}
