// session_tcp_fuzzer: this process serves a probe object on a plain TCP port of 127.0.0.1, and the
// input is what a hostile client does to it: the session's primary connection, then connections
// of its own named by join frames with the session's token, a wrong one or one of a session that
// ended, the connections the server asks for, calls, garbage and early closes (layout:
// session_tcp_script.h), over plain TCP (session_tcp_peer.h). Each input must end, release
// everything and leave the process able to serve a fresh session.
#include "session_tcp_peer.h"
#include "session_tcp_script.h"
#include "transport/address.h"
#include "transport/tcp_link.h"

namespace {

using namespace ztchip_fuzz::session;

// One TCP connection of the fuzzer's.
struct Connection : TcpConnection {
  using TcpConnection::TcpConnection;
  // Dialed while other connections of the input may still have been in their joins: past one
  // address's share of those, the server may rightly close it at once.
  bool mayBeClosedAtOnce = false;
  bool settled = false;  // the server has answered on it, or closed it: its join is over
};

// A plain TCP server of the probe on a port of loopback's own choosing.
ABinderHost_Server* serveProbe(Address* address) {
  const ABinderHost_NetworkOptions options = plainOptions();
  ABinderHost_Server* server = nullptr;
  FUZZ_EXPECT(ABinderHost_serveAddress("tcp:127.0.0.1:0", Probe::get().root(), &options, &server) ==
              STATUS_OK);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(ABinderHost_Server_port(server));
  const char* why = nullptr;
  FUZZ_EXPECT(parseAddress(text.c_str(), address, &why));
  return server;
}

class TcpPeer {
 public:
  TcpPeer(const Address& server, ztchip_fuzz::Input* in) : server_(server), in_(*in) {
    probeToken_ = Probe::get().token();
  }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;
  ~TcpPeer() { finish(); }

  bool live() const { return primary_ && primary_->open; }

  // Opens the session's primary connection as `how` says; true when the session then runs.
  bool start(TcpStart how) {
    primary_ = dial();
    switch (how) {
      case kStartClose:
        primary_->close();
        return false;
      case kStartGarbage:
        hostile_ = true;
        (void)send(*primary_, readData(in_));
        // The bytes may make a join, and a hello follows: read to the end, whatever comes.
        ::shutdown(primary_->stream->fd(), SHUT_WR);
        readToEnd(primary_.get());
        return false;
      case kStartNoJoin:
        hostile_ = true;
        (void)send(*primary_, encodeFrame(helloHeader(false)));
        expectClosedSilently(primary_.get());
        return false;
      case kStartChannelJoin:
        hostile_ = true;
        (void)sendJoin(primary_->stream.get(), kJoinClientCalls, tokenFor(kTokenZero), deadline());
        expectClosedSilently(primary_.get());
        return false;
      default:
        break;
    }
    FUZZ_EXPECT(sendJoin(primary_->stream.get(), kJoinNewSession, SessionToken{}, deadline()) ==
                STATUS_OK);
    ++sessionsJoined_;
    if (!readHello()) return false;
    switch (how) {
      case kStartNoHello:
        primary_->close();
        return false;
      case kStartHelloWithToken: {
        hostile_ = true;
        (void)send(*primary_, encodeFrame(helloHeader(false, true), token_.data()));
        readToEnd(primary_.get());
        return false;
      }
      case kStartWrongVersion: {
        hostile_ = true;
        FrameHeader h = helloHeader(false);
        h.code = kProtocolVersion + 1 + in_.byte();
        (void)send(*primary_, encodeFrame(h));
        readToEnd(primary_.get());
        return false;
      }
      case kStartChannelFirst:
        // The server holds the channel until the handshake is over.
        openChannel(kTokenRight);
        break;
      default:
        break;
    }
    if (how == kStartHelloWithRoot) {
      const WireObject root{0, kSenderObject, nextOwnId_++};
      FUZZ_EXPECT(send(*primary_, encodeFrame(helloHeader(true), nullptr, &root)));
    } else {
      FUZZ_EXPECT(send(*primary_, encodeFrame(helloHeader(false))));
    }
    return true;
  }

  void step(TcpOp op) {
    switch (op) {
      case kTcpOpenChannel:
        openChannel(static_cast<TokenChoice>(in_.byte() % kTokenChoices));
        break;
      case kTcpCall:
        call();
        break;
      case kTcpOneway:
        oneway();
        break;
      case kTcpServerChannel:
        serverChannel(static_cast<TokenChoice>(in_.byte() % kTokenChoices));
        break;
      case kTcpRawJoin:
        rawJoin();
        break;
      case kTcpGarbage:
        garbage();
        break;
      case kTcpCloseChannel:
        if (Connection* channel = ownChannel(in_.byte())) channel->close();
        break;
      case kTcpRestart:
        restart(static_cast<TcpStart>(in_.byte() % kTcpStarts));
        break;
      default:
        break;
    }
  }

  // Closes every connection of the fuzzer's (the sockets themselves), so that the session ends.
  void finish() {
    primary_.reset();
    own_.clear();
    theirs_.clear();
  }

 private:
  enum class Wake { kFrame, kClosed, kUnmet };

  static Deadline deadline() { return Deadline::after(kPatience); }

  std::unique_ptr<Connection> dial() {
    UniqueFd fd;
    FUZZ_EXPECT(dialTcp(server_, deadline(), -1, &fd) == STATUS_OK);
    std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(fd));
    FUZZ_EXPECT(stream != nullptr);
    auto c = std::make_unique<Connection>(std::move(stream));
    c->mayBeClosedAtOnce = unsettled_ >= ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS;
    ++unsettled_;
    return c;
  }

  void settle(Connection* c) {
    if (c->settled) return;
    c->settled = true;
    --unsettled_;
  }

  static bool send(Connection& c, const Bytes& bytes) { return c.send(bytes, deadline()); }

  // Reads one frame of the runtime's: false when the connection ended.
  bool readFrame(Connection* c) {
    FrameReader::Result result = c->readFrame(deadline());
    // Turned away at once, it hears why, then its end.
    if (result == FrameReader::Result::kFrame && turnedAwayForLoad(*c)) {
      result = FrameReader::Result::kEof;
    }
    settle(c);
    if (result == FrameReader::Result::kFrame) return true;
    c->open = false;
    if (c == primary_.get()) FUZZ_EXPECT(hostile_ || c->mayBeClosedAtOnce);
    return false;
  }

  // Whether the frame `c` read is the refusal of a connection turned away at once, as its address
  // held its share of the places in the handshake: the server says it was for load.
  static bool turnedAwayForLoad(const Connection& c) {
    return c.mayBeClosedAtOnce && c.frame.header.kind == kHello &&
           ::binder_host::transport::refusalOf(c.frame) == ABINDER_HOST_REFUSAL_BUSY;
  }

  // A connection the server must close without a word: a join no session of it may take (but one
  // turned away at once for load hears why first).
  void expectClosedSilently(Connection* c) {
    DecodeError why = DecodeError::kNone;
    FrameReader::Result result = c->reader.next(*c->stream, &c->frame, &why, deadline());
    if (result == FrameReader::Result::kFrame && turnedAwayForLoad(*c)) {
      result = c->reader.next(*c->stream, &c->frame, &why, deadline());
    }
    // A reset (kError) when it closed with bytes of ours unread.
    FUZZ_EXPECT(result == FrameReader::Result::kEof || result == FrameReader::Result::kError);
    settle(c);
    c->open = false;
  }

  // Reads what the runtime sends on `c` until it closes it (well formed, all of it).
  void readToEnd(Connection* c) {
    while (readFrame(c)) {
    }
  }

  // The server's hello; false when it refused the session.
  bool readHello() {
    if (!readFrame(primary_.get())) {
      FUZZ_EXPECT(primary_->mayBeClosedAtOnce);
      return false;
    }
    const Frame& f = primary_->frame;
    FUZZ_EXPECT(f.header.kind == kHello && f.header.code == kProtocolVersion);
    if (f.header.flags != 0) {
      // Only once this address holds its share: ended sessions of this input may still be
      // finishing what they were sent.
      FUZZ_EXPECT(f.header.flags == ::binder_host::transport::kHelloRefused &&
                  sessionsJoined_ > ABINDER_HOST_MAX_SESSIONS_PER_UID);
      primary_->close();
      return false;
    }
    FUZZ_EXPECT(f.header.dataSize == kSessionTokenSize && f.objects.size() == 1 &&
                f.objects.front().kind == kSenderObject);
    std::copy(f.data, f.data + kSessionTokenSize, token_.begin());
    theirRoot_ = f.objects.front().id;
    return true;
  }

  // Keeps a connection open without waiting for the server to finish its join. Past one
  // address's share of connections in their joins, the server may rightly close one at once.
  void keep(std::vector<std::unique_ptr<Connection>>* list, std::unique_ptr<Connection> c) {
    if (c->mayBeClosedAtOnce) hostile_ = true;
    list->push_back(std::move(c));
  }

  SessionToken tokenFor(TokenChoice choice) const {
    SessionToken token = token_;
    switch (choice) {
      case kTokenRight:
        return token;
      case kTokenEnded:
        if (haveEnded_) return ended_;
        [[fallthrough]];
      case kTokenWrong:
        token[in_.restSize() % token.size()] ^= 0x5a;
        return token;
      default:
        return SessionToken{};
    }
  }

  // Whether a join with `choice` names the session that runs now.
  bool namesThisSession(TokenChoice choice) const {
    return choice == kTokenRight || (choice == kTokenEnded && haveEnded_ && ended_ == token_);
  }

  // What the server must do with a channel whose join it cannot match: close it, silently when
  // the token names no session at all (a session that is ending may still take it for a moment).
  void refused(std::unique_ptr<Connection> c, TokenChoice choice) {
    if (choice == kTokenEnded && haveEnded_) {
      readToEnd(c.get());
    } else {
      expectClosedSilently(c.get());
    }
  }

  void openChannel(TokenChoice choice) {
    if (!namesThisSession(choice)) hostile_ = true;
    std::unique_ptr<Connection> c = dial();
    if (sendJoin(c->stream.get(), kJoinClientCalls, tokenFor(choice), deadline()) != STATUS_OK) {
      return;
    }
    if (namesThisSession(choice)) {
      if (own_.size() >= ABINDER_HOST_MAX_THREADS_PER_SESSION) hostile_ = true;
      keep(&own_, std::move(c));
    } else {
      refused(std::move(c), choice);
    }
  }

  // A connection for the server's calls that the fuzzer was not asked for. The server takes it
  // only as the answer to a request of its own, and one may be on its way: it is served like an
  // asked-for one, closed or not.
  void serverChannel(TokenChoice choice) {
    hostile_ = true;
    std::unique_ptr<Connection> c = dial();
    if (sendJoin(c->stream.get(), kJoinServerCalls, tokenFor(choice), deadline()) != STATUS_OK) {
      return;
    }
    if (namesThisSession(choice)) {
      keep(&theirs_, std::move(c));
    } else {
      refused(std::move(c), choice);
    }
  }

  void rawJoin() {
    hostile_ = true;
    FrameHeader h = joinHeader(kJoinClientCalls);
    h.flags = in_.u32();
    h.dataSize = in_.byte() % (2 * kSessionTokenSize + 1);
    const auto choice = static_cast<TokenChoice>(in_.byte() % kTokenChoices);
    const SessionToken token = tokenFor(choice);
    Bytes body(h.dataSize);
    for (size_t i = 0; i < body.size(); ++i) body[i] = token[i % token.size()];
    std::unique_ptr<Connection> c = dial();
    if (!send(*c, encodeFrame(h, body.data()))) return;
    const bool whole = h.dataSize == (h.flags == kJoinNewSession ? 0 : kSessionTokenSize);
    if (whole && h.flags == kJoinNewSession) {
      ++sessionsJoined_;
      // A new session: it ends at the handshake, as nothing more comes.
      ::shutdown(c->stream->fd(), SHUT_WR);
      readToEnd(c.get());
    } else if (whole && h.flags == kJoinClientCalls && namesThisSession(choice)) {
      keep(&own_, std::move(c));
    } else if (whole && h.flags == kJoinServerCalls && namesThisSession(choice)) {
      keep(&theirs_, std::move(c));
    } else if (whole && (h.flags == kJoinClientCalls || h.flags == kJoinServerCalls)) {
      refused(std::move(c), namesThisSession(choice) ? kTokenWrong : choice);
    } else {
      expectClosedSilently(c.get());
    }
  }

  void garbage() {
    hostile_ = true;
    const uint8_t where = in_.byte();
    const Bytes bytes = readData(in_);
    Connection* c = where == kTcpOnPrimary ? primary_.get() : ownChannel(where);
    if (c == nullptr) return;
    (void)send(*c, bytes);
    // No half frame left for the runtime to wait on.
    if (c != primary_.get()) c->close();
  }

  void restart(TcpStart how) {
    if (!hostile_) {
      ended_ = token_;
      haveEnded_ = true;
    }
    finish();
    theirRoot_ = 0;
    (void)start(how);
  }

  Connection* ownChannel(uint8_t selector) {
    if (own_.empty()) return nullptr;
    Connection* c = own_[selector % own_.size()].get();
    return c->open ? c : nullptr;
  }

  // A request as the input says, and the data an echo of it must carry back.
  struct Request {
    uint32_t code = 0;
    Bytes data;
    std::vector<WireObject> objects;
    bool echoes = false;
    Bytes echo;
  };

  Request request(bool oneway) {
    Request r;
    const auto code = static_cast<TcpCode>(in_.byte() % kTcpCodes);
    const Bytes payload = readData(in_);
    switch (code) {
      case kTcpCodeEcho:
        r.code = kProbeEcho;
        r.data = probeToken_;
        r.echo = byteArrayParcel(payload);
        r.data.insert(r.data.end(), r.echo.begin(), r.echo.end());
        r.echoes = !oneway;
        break;
      case kTcpCodeCallBack:
      case kTcpCodeCallBackOneway:
        r.code = code == kTcpCodeCallBack ? kProbeCallBack : kProbeCallBackOneway;
        r.data = probeToken_;
        appendBinderSlot(kSenderObject, nextOwnId_++, &r.data, &r.objects);
        break;
      case kTcpCodePing:
        r.code = ::binder_host::kPingTransaction;
        r.data = payload;
        break;
      default:
        hostile_ = true;
        r.code = in_.u32();
        r.data = payload;
        break;
    }
    return r;
  }

  void oneway() {
    const Request r = request(true);
    if (theirRoot_ == 0) return;
    (void)send(*primary_, encodeFrame(transactionHeader(theirRoot_, r.code, FLAG_ONEWAY,
                                                        r.data.size(), r.objects.size(), false),
                                      r.data.data(), r.objects.data()));
  }

  void call() {
    Connection* channel = ownChannel(in_.byte());
    const Request r = request(false);
    if (channel == nullptr || theirRoot_ == 0) return;
    const bool honest = !hostile_;
    const int timeouts = Probe::get().timeouts();
    if (!send(*channel, encodeFrame(transactionHeader(theirRoot_, r.code, 0, r.data.size(),
                                                      r.objects.size(), false),
                                    r.data.data(), r.objects.data()))) {
      return;
    }
    while (true) {
      const Wake wake = pump(channel);
      // A call back of the probe's waits on a channel that the script will not give.
      if (wake == Wake::kUnmet) return;
      if (wake == Wake::kClosed) {
        FUZZ_EXPECT(!honest || hostile_ || Probe::get().timeouts() != timeouts);
        return;
      }
      if (channel->frame.header.kind == kReply) break;
      // The probe calls back on the channel of our call: answer, then its reply comes.
      FUZZ_EXPECT(channel->frame.header.kind == kTransaction);
      answer(channel);
    }
    if (r.echoes && honest && !hostile_ && Probe::get().timeouts() == timeouts) {
      const Frame& reply = channel->frame;
      FUZZ_EXPECT(reply.header.code == 0 && reply.objects.empty());
      FUZZ_EXPECT(Bytes(reply.data, reply.data + reply.header.dataSize) == r.echo);
    }
  }

  // Serves the runtime (its frames on the primary, its calls on the channels it asked for) until
  // a frame arrives on `awaited`, or a channel request goes unmet, or the connections close.
  Wake pump(Connection* awaited) {
    const Deadline until = deadline();
    while (true) {
      if (!awaited->open) return Wake::kClosed;
      std::vector<pollfd> fds;
      std::vector<Connection*> connections;
      auto watch = [&](Connection* c) {
        if (c == nullptr || !c->open) return;
        fds.push_back({c->stream->fd(), POLLIN, 0});
        connections.push_back(c);
      };
      watch(awaited);
      watch(primary_.get());
      for (auto& c : theirs_) watch(c.get());
      if (!waitReady(&fds, connections, until)) continue;
      for (size_t i = 0; i < connections.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Connection* c = connections[i];
        const bool gotFrame = readFrame(c);
        if (c == awaited) return gotFrame ? Wake::kFrame : Wake::kClosed;
        if (!gotFrame) {
          if (c == primary_.get()) return Wake::kClosed;
          break;
        }
        if (c == primary_.get()) {
          if (!onPrimaryFrame(c->frame)) return Wake::kUnmet;
        } else {
          FUZZ_EXPECT(c->frame.header.kind == kTransaction);
          answer(c);
        }
        break;  // the vectors may have changed
      }
    }
  }

  // False when a channel request goes unmet.
  bool onPrimaryFrame(const Frame& f) {
    switch (f.header.kind) {
      case kTransaction:
        // The probe's one-way call back.
        FUZZ_EXPECT((f.header.flags & FLAG_ONEWAY) != 0 && f.objects.empty());
        return true;
      case ::binder_host::transport::kRelease:
        for (const WireRelease& r : f.releases) FUZZ_EXPECT(r.id != 0 && r.id < nextOwnId_);
        return true;
      case ::binder_host::transport::kOnewayDone:
        return true;
      case kKeepalive:
        if ((f.header.flags & kKeepaliveAnswer) == 0) {
          (void)send(*primary_, encodeFrame(keepaliveHeader(true)));
        }
        return true;
      case kChannelRequest:
        return meetRequest(static_cast<TcpRequestAnswer>(in_.byte() % kRequestAnswers));
      default:
        FUZZ_EXPECT(!"a frame kind the runtime never sends on a TCP primary");
        return true;
    }
  }

  bool meetRequest(TcpRequestAnswer how) {
    if (how == kRequestIgnore) {
      hostile_ = true;
      return false;
    }
    std::unique_ptr<Connection> c = dial();
    const TokenChoice choice = how == kRequestJoin ? kTokenRight : kTokenWrong;
    if (sendJoin(c->stream.get(), kJoinServerCalls, tokenFor(choice), deadline()) != STATUS_OK) {
      return true;
    }
    if (how == kRequestJoin) {
      keep(&theirs_, std::move(c));
      return true;
    }
    hostile_ = true;
    expectClosedSilently(c.get());
    return false;
  }

  // Answers the runtime's call in `c->frame` as the input says.
  void answer(Connection* c) {
    const FrameHeader request = c->frame.header;
    FUZZ_EXPECT((request.flags & FLAG_ONEWAY) == 0 && request.fdCount == 0);
    const Bytes data(c->frame.data, c->frame.data + request.dataSize);
    switch (static_cast<TcpAnswer>(in_.byte() % kTcpAnswers)) {
      case kTcpAnswerEcho:
        (void)send(*c, encodeFrame(replyHeader(0, data.size(), 0), data.data()));
        return;
      case kTcpAnswerStatus:
        (void)send(*c, encodeFrame(replyHeader(STATUS_BAD_VALUE, 0, 0)));
        return;
      case kTcpAnswerClose:
        hostile_ = true;
        c->close();
        return;
      default:
        hostile_ = true;
        (void)send(*c, readData(in_));
        c->close();
        return;
    }
  }

  const Address server_;
  ztchip_fuzz::Input& in_;
  Bytes probeToken_;  // the interface token of the probe's methods
  std::unique_ptr<Connection> primary_;
  std::vector<std::unique_ptr<Connection>> own_;     // channels for the fuzzer's calls
  std::vector<std::unique_ptr<Connection>> theirs_;  // channels for the runtime's calls
  SessionToken token_{};
  SessionToken ended_{};
  bool haveEnded_ = false;
  uint64_t theirRoot_ = 0;
  uint64_t nextOwnId_ = 1;
  size_t sessionsJoined_ = 0;  // new sessions this input asked the server for
  size_t unsettled_ = 0;       // connections of this input whose joins may still be under way
  bool hostile_ = false;
};

void runInput(const uint8_t* data, size_t size) {
  ztchip_fuzz::Input in(data, size);
  const ProcessSnapshot before;
  Address address;
  ABinderHost_Server* server = serveProbe(&address);
  {
    TcpPeer peer(address, &in);
    if (peer.start(static_cast<TcpStart>(in.byte() % kTcpStarts))) {
      while (in.restSize() > 0 && peer.live()) peer.step(static_cast<TcpOp>(in.byte() % kTcpOps));
    }
    peer.finish();
    // Ends its sessions and waits for their threads.
    ABinderHost_Server_delete(server);
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareSessionFuzzer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runSessionInput(data, size, runInput, expectFreshTcpSessionServes);
}
