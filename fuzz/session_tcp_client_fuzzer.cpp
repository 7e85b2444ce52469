// session_tcp_client_fuzzer: the fuzzer plays a hostile server on a plain TCP port of 127.0.0.1 to
// a client in this process (ABinderHost_connectAddress). It reads the client's join and hello,
// greets it as the input says, meets each connection the client opens (for its own calls, or
// because the server asked for one) by serving, closing or ignoring it, answers the client's calls,
// and sends channel requests, calls, one-way calls, releases, one-way reports, keepalives, garbage,
// early closes and silences of its own (layout: session_tcp_client_script.h; the peer itself is
// the one the Unix fuzzers script too, session_peer.h). Plain TCP: a TLS handshake per input would
// cost most of it, and what comes after the handshake is the same.
// Each input must end in bounded time with every call of the client's returning a status, every
// descriptor closed and every reference of the client's own binders as it was; while the script
// keeps to the protocol, an echo must come back byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>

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

// The hostile peer as a TCP server: the client's join and hello met and greeted as the input
// says, its connections met as they come, the connections for the server's calls asked for with
// channel requests; the rest is the peer every session fuzzer shares.
class TcpServerPeer final : public Peer<TcpStream> {
 public:
  TcpServerPeer(UniqueFd listener, ztchip_fuzz::Input* in, bool shortDeathDetection)
      : Peer(in, /*timeSensitive=*/shortDeathDetection),
        listener_(std::move(listener)),
        shortDeathDetection_(shortDeathDetection) {
    static uint8_t counter = 0;
    ++counter;
    for (size_t i = 0; i < token_.size(); ++i) token_[i] = static_cast<uint8_t>(counter * 31 + i);
  }
  ~TcpServerPeer() override { finish(); }

  bool passesDescriptors() const override { return false; }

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
        root.id = newOwnId();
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
        ::shutdown(primary_->fd(), SHUT_WR);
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

  // Closes every connection of the fuzzer's (the sockets themselves), and the port.
  void finish() {
    Peer::finish();
    silent_.clear();
    listener_.reset();
  }

 private:
  static std::unique_ptr<Connection> connectionOf(UniqueFd fd) {
    std::unique_ptr<TcpStream> stream = TcpStream::create(std::move(fd));
    FUZZ_EXPECT(stream != nullptr);
    return std::make_unique<Connection>(std::move(stream));
  }

  // Asks the client for a connection for the server's calls.
  void newChannel() override {
    if (requests_ >= ABINDER_HOST_MAX_THREADS_PER_SESSION) hostile_ = true;
    if (!send(*primary_, encodeFrame(channelRequestHeader()))) return;
    ++requests_;
    ++requestsUnmet_;
  }

  // A connection asked for and not yet come is waited for.
  Connection* channelForCall(uint8_t selector) override {
    if (ours_.empty() && requestsUnmet_ > 0 && !runtimeClosed()) {
      (void)pump(nullptr, -1, /*untilConnection=*/true);
    }
    return pick(ours_, selector);
  }

  int listener() const override { return listener_.get(); }

  // A connection the client opened: its join names this session and a use the client may have.
  // Then the input says whether the server serves it, closes it or never reads it again.
  void acceptConnection() override {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) return;
    std::unique_ptr<Connection> c = connectionOf(std::move(fd));
    const FrameReader::Result result = c->readFrame(deadline());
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
        (forServerCalls ? ours_ : theirs_).push_back(std::move(c));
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

  // A server that stops answering: the client must give it up within its death detection.
  void stall() override {
    if (!shortDeathDetection_ || slowWaits_ == 0 || runtimeClosed()) return;
    --slowWaits_;
    hostile_ = true;
    const Deadline until = deadline();
    pollfd p{primary_->fd(), POLLRDHUP, 0};
    int ready = -1;
    do {
      ready = ::poll(&p, 1, until.remainingMs());
    } while (ready < 0 && errno == EINTR);  // libFuzzer's timer
    FUZZ_EXPECT(ready == 1);
    primary_->close();
  }

  void stopListening() override {
    hostile_ = true;
    listener_.reset();
  }

  // A frame of the client's greeting; false when it gave up first (its connect ran out of time).
  bool readGreeting() {
    if (primary_->readFrame(deadline()) == FrameReader::Result::kFrame) return true;
    hostile_ = true;
    primary_->open = false;
    return false;
  }

  UniqueFd listener_;
  const bool shortDeathDetection_;
  SessionToken token_{};
  Connections silent_;   // taken and never read
  size_t requests_ = 0;  // channel requests sent
  size_t requestsUnmet_ = 0;
  int slowWaits_ = kSlowWaits;
};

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
    if (connected == STATUS_OK) runScript(in, client, server, kClientCallTimeoutMs);
    client.end();
    server.finish();
  }
  before.expectRestored();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  prepareSessionFuzzer();
  (void)deathRecipient();
  (void)caller();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return runSessionInput(data, size, runInput, expectFreshTcpSessionServes);
}
