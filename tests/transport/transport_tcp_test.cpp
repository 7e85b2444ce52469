// TCP servers: addresses and options, the TLS checks each side makes (every refusal comes before
// a session exists, and leaves the server serving others), who a caller is, and raw peers that
// break the join protocol or hold connections open without a word.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <arpa/inet.h>
#include <binder_host/testing.h>
#include <binder_host/transport.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "network_peer.h"
#include "runtime_transactions.h"
#include "test_service.h"
#include "transport/frame.h"

namespace transport_test {
namespace {

using namespace aidl::vendor::zelto::hardware::ztchipsrvsat;
using namespace binder_host::transport;
using ndk::SpAIBinder;

// Whether a session over `root` answers a call.
bool answers(AIBinder* root) {
  AIBinder_incStrong(root);  // for the SpAIBinder, which takes one over
  std::shared_ptr<IZtChipSrvSat> service = IZtChipSrvSat::fromBinder(SpAIBinder(root));
  if (service == nullptr) return false;
  std::string out;
  return service->testTtCp("ok", &out).isOk() && out == "cp:ok";
}

binder_status_t connectWith(const std::string& address, const ABinderHost_NetworkOptions& options,
                            SpAIBinder* out = nullptr) {
  AIBinder* root = nullptr;
  const binder_status_t status = ABinderHost_connectAddress(address.c_str(), &options, &root);
  if (out != nullptr) {
    out->set(root);
  } else if (root != nullptr) {
    EXPECT_TRUE(answers(root));
    AIBinder_decStrong(root);
  }
  return status;
}

ABinderHost_NetworkOptions plainOptions() {
  ABinderHost_NetworkOptions o{};
  o.insecurePlaintext = 1;
  return o;
}

// ---- Raw peers -------------------------------------------------------------------------------

UniqueFd dial(uint16_t port, const char* from = nullptr) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (from != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      return UniqueFd();
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return UniqueFd();
  return fd;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the other end closes `fd` within `ms` (what it sent first is skipped).
bool closedWithin(int fd, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

bool readExactly(int fd, void* buffer, size_t size, int ms) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, ms) <= 0) return false;
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A frame read whole: its header and body.
struct RawFrame {
  FrameHeader header{};
  std::vector<uint8_t> body;
};
bool readFrame(int fd, RawFrame* frame, int ms = 10000) {
  if (!readExactly(fd, &frame->header, sizeof frame->header, ms)) return false;
  if (checkHeader(frame->header) != DecodeError::kNone) return false;
  frame->body.resize(bodySize(frame->header));
  return frame->body.empty() || readExactly(fd, frame->body.data(), frame->body.size(), ms);
}

std::vector<uint8_t> join(JoinUse use, const std::vector<uint8_t>& token = {}) {
  return encodeFrame(joinHeader(use), token.data());
}

// A session opened by hand over plain TCP: its token and the server's root id.
struct RawSession {
  UniqueFd fd;
  std::vector<uint8_t> token;
  uint64_t root = 0;

  bool open(uint16_t port, const char* from = nullptr) {
    fd = dial(port, from);
    if (!fd.valid() || !sendAll(fd.get(), join(kJoinNewSession)) ||
        !sendAll(fd.get(), encodeFrame(helloHeader(false)))) {
      return false;
    }
    RawFrame hello;
    // The server may ask a keepalive or send other control frames after its hello.
    if (!readFrame(fd.get(), &hello) || hello.header.kind != kHello ||
        hello.header.dataSize != kSessionTokenSize || hello.header.objectCount != 1) {
      return false;
    }
    token.assign(hello.body.begin(), hello.body.begin() + kSessionTokenSize);
    WireObject object;
    std::memcpy(&object, hello.body.data() + kSessionTokenSize, sizeof object);
    root = object.id;
    return true;
  }
};

// ---- Fixtures --------------------------------------------------------------------------------

TestCredentials& credentials() {
  static TestCredentials* shared = new TestCredentials;  // removed with the process's temp files
  return *shared;
}

class TcpServiceTest : public ::testing::Test {
 protected:
  // A TLS service with the standard credentials and `extra` arguments.
  void startTls(const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(credentials().pki.ok());
    std::vector<std::string> args = credentials().serverArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(service_.start(TRANSPORT_E2E_HELPER, "tcp:127.0.0.1:0", args));
  }
  void startPlain() {
    ASSERT_TRUE(service_.start(TRANSPORT_E2E_HELPER, "tcp:127.0.0.1:0", {"--plain"}));
  }
  void TearDown() override {
    if (service_.child().valid()) {
      EXPECT_EQ(exitCode(service_.finish()), 0);
    }
  }
  // The service still serves a good client.
  void expectServing() {
    const ABinderHost_NetworkOptions options =
        plain_ ? plainOptions() : credentials().clientOptions();
    SpAIBinder root;
    ASSERT_EQ(connectWith(service_.address(), options, &root), STATUS_OK);
    EXPECT_TRUE(answers(root.get()));
    EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
  }

  ListeningService service_;
  bool plain_ = false;
};

// ---- Addresses and options -------------------------------------------------------------------

TEST(TcpOptionsTest, ServerRefusesWhatIsUnsafeOrMalformed) {
  TestCredentials& c = credentials();
  ASSERT_TRUE(c.pki.ok());
  SpAIBinder root(newService());
  ABinderHost_NetworkOptions good{};
  good.certificateFile = c.server.certificate.c_str();
  good.privateKeyFile = c.server.key.c_str();
  good.caFile = c.ca.certificate.c_str();
  using Edit = std::function<void(ABinderHost_NetworkOptions&)>;
  const struct {
    const char* name;
    const char* address;
    Edit edit;
    binder_status_t expected;
  } cases[] = {
      {"no port", "tcp:127.0.0.1", [](auto&) {}, STATUS_BAD_VALUE},
      {"port too large", "tcp:127.0.0.1:65536", [](auto&) {}, STATUS_BAD_VALUE},
      {"port not a number", "tcp:127.0.0.1:http", [](auto&) {}, STATUS_BAD_VALUE},
      {"a name to look up", "tcp:example.com:7000", [](auto&) {}, STATUS_BAD_VALUE},
      {"IPv6 without brackets", "tcp:::1:7000", [](auto&) {}, STATUS_BAD_VALUE},
      {"IPv6 brackets unclosed", "tcp:[::1:7000", [](auto&) {}, STATUS_BAD_VALUE},
      {"empty", "", [](auto&) {}, STATUS_BAD_VALUE},
      {"nothing to check peers against", "tcp:127.0.0.1:0", [](auto& o) { o.caFile = nullptr; },
       STATUS_BAD_VALUE},
      {"no certificate", "tcp:127.0.0.1:0",
       [](auto& o) {
         o.certificateFile = nullptr;
         o.privateKeyFile = nullptr;
       },
       STATUS_BAD_VALUE},
      {"key of another certificate", "tcp:127.0.0.1:0",
       [&](auto& o) { o.privateKeyFile = c.client.key.c_str(); }, STATUS_BAD_VALUE},
      {"unreadable CA file", "tcp:127.0.0.1:0", [](auto& o) { o.caFile = "/nonexistent"; },
       STATUS_BAD_VALUE},
      {"a fingerprint that is not SHA-256", "tcp:127.0.0.1:0",
       [](auto& o) { o.peerFingerprint = "sha256:abcd"; }, STATUS_BAD_VALUE},
      {"plain beyond loopback without its switch", "tcp:0.0.0.0:0",
       [](auto& o) { o.insecurePlaintext = 1; }, STATUS_BAD_VALUE},
      {"a uid map entry of no known kind", "tcp:127.0.0.1:0",
       [](auto& o) {
         static const ABinderHost_PeerUid entry{"client", 5};
         o.uidMap = &entry;
         o.uidMapCount = 1;
       },
       STATUS_BAD_VALUE},
      {"TLS on IPv4", "tcp:127.0.0.1:0", [](auto&) {}, STATUS_OK},
      {"TLS on IPv6", "tcp:[::1]:0", [](auto&) {}, STATUS_OK},
      {"localhost", "tcp:localhost:0", [](auto&) {}, STATUS_OK},
      {"pinned peer only", "tcp:127.0.0.1:0",
       [&](auto& o) {
         o.caFile = nullptr;
         o.peerFingerprint = c.client.fingerprint.c_str();
       },
       STATUS_OK},
      {"plain on loopback", "tcp:127.0.0.1:0", [](auto& o) { o.insecurePlaintext = 1; }, STATUS_OK},
      {"plain beyond loopback, asked for", "tcp:0.0.0.0:0",
       [](auto& o) {
         o.insecurePlaintext = 1;
         o.insecurePlaintextBeyondLoopback = 1;
       },
       STATUS_OK},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ABinderHost_NetworkOptions options = good;
    k.edit(options);
    ABinderHost_Server* server = nullptr;
    EXPECT_EQ(ABinderHost_serveAddress(k.address, root.get(), &options, &server), k.expected);
    EXPECT_EQ(server != nullptr, k.expected == STATUS_OK);
    if (server != nullptr) {
      EXPECT_NE(ABinderHost_Server_port(server), 0);
    }
    ABinderHost_Server_delete(server);
  }
}

TEST(TcpOptionsTest, PortIsReadBackAndATakenPortRefused) {
  SpAIBinder root(newService());
  ABinderHost_NetworkOptions options = plainOptions();
  // No keepalive write within the test's time: a failed one would end the session anyway.
  options.deathDetectionMs = 60000;
  ABinderHost_Server* first = nullptr;
  ASSERT_EQ(ABinderHost_serveAddress("tcp:127.0.0.1:0", root.get(), &options, &first), STATUS_OK);
  const uint16_t port = ABinderHost_Server_port(first);
  ASSERT_NE(port, 0);
  const std::string same = "tcp:127.0.0.1:" + std::to_string(port);
  ABinderHost_Server* second = nullptr;
  EXPECT_EQ(ABinderHost_serveAddress(same.c_str(), root.get(), &options, &second),
            STATUS_ALREADY_EXISTS);
  EXPECT_EQ(second, nullptr);
  ABinderHost_Server_delete(first);

  // Once it has stopped nobody listens there. Checked on a port below the ephemeral range: a
  // freed ephemeral port may be handed at once to any bind(0) on the machine (another test's
  // server, a fuzzer's), which would then answer in our server's place.
  uint16_t below = 0;
  ABinderHost_Server* stopped = nullptr;
  for (uint16_t p = static_cast<uint16_t>(20000 + getpid() % 10000); below == 0 && p < 32000;
       p = static_cast<uint16_t>(p + 97)) {
    const std::string address = "tcp:127.0.0.1:" + std::to_string(p);
    if (ABinderHost_serveAddress(address.c_str(), root.get(), &options, &stopped) == STATUS_OK) {
      below = p;
    }
  }
  ASSERT_NE(below, 0) << "no free port below the ephemeral range";
  EXPECT_EQ(ABinderHost_Server_port(stopped), below);
  ABinderHost_Server_delete(stopped);
  const std::string gone = "tcp:127.0.0.1:" + std::to_string(below);
  AIBinder* none = nullptr;
  EXPECT_EQ(ABinderHost_connectAddress(gone.c_str(), &options, &none), STATUS_NAME_NOT_FOUND);
  EXPECT_EQ(none, nullptr);
}

// ---- TLS ---------------------------------------------------------------------------------------

// What a connect that failed says of its cause: the refusal behind it, and who refused whom.
struct Refused {
  binder_status_t status;
  int32_t refusal;
  int byPeer;
  std::string reason;
};
Refused connectRefused(const std::string& address, const ABinderHost_NetworkOptions& options) {
  Refused r{connectWith(address, options), ABINDER_HOST_REFUSAL_NONE, -1, std::string()};
  r.reason = ABinderHost_lastFailureReason(&r.refusal, &r.byPeer);
  return r;
}

// Each refused client gets no session and learns which check failed, and the server goes on
// serving the others.
TEST_F(TcpServiceTest, TlsRefusesPeersThatFailTheChecks) {
  startTls();
  TestCredentials& c = credentials();
  TestPki& pki = c.pki;
  const Identity otherCa = pki.makeCa("other-ca");
  const Identity strangerClient = pki.issue(otherCa, "stranger", {"DNS:client"});
  const Identity expiredClient = pki.issue(c.ca, "expired", {"DNS:client"}, -30, -1);
  const Identity notYetClient = pki.issue(c.ca, "not-yet", {"DNS:client"}, 2, 30);
  const Identity caClient = pki.issue(c.ca, "ca-client", {"DNS:client"}, -1, 30, {true, ""});
  const Identity serverOnly =
      pki.issue(c.ca, "server-only", {"IP:127.0.0.1"}, -1, 30, {false, "serverAuth"});
  const auto presenting = [](const Identity& id) {
    return [&id](ABinderHost_NetworkOptions& o) {
      o.certificateFile = id.certificate.c_str();
      o.privateKeyFile = id.key.c_str();
    };
  };
  using Edit = std::function<void(ABinderHost_NetworkOptions&)>;
  const struct {
    const char* name;
    Edit edit;
    binder_status_t expected;
    int32_t refusal;
    int byPeer;  // the server refused the client (1), or the client the server (0)
    const char* reason;
  } cases[] = {
      {"client trusts another CA", [&](auto& o) { o.caFile = otherCa.certificate.c_str(); },
       STATUS_PERMISSION_DENIED, ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER, 0,
       "this client refused the server: the server's certificate is not signed by a CA that is "
       "trusted there"},
      {"client's certificate from another CA", presenting(strangerClient), STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER, 1,
       "the server refused this client: the client's certificate is not signed by a CA that is "
       "trusted there"},
      {"client's certificate expired", presenting(expiredClient), STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_EXPIRED, 1,
       "the server refused this client: the client's certificate has expired"},
      {"client's certificate not yet valid", presenting(notYetClient), STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_NOT_YET_VALID, 1,
       "the server refused this client: the client's certificate is not valid yet"},
      {"client's certificate is a CA's", presenting(caClient), STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_NOT_END_ENTITY, 1,
       "the server refused this client: the client's certificate is a CA's certificate, which "
       "identifies no peer"},
      {"client presents a server's certificate", presenting(serverOnly), STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_WRONG_USAGE, 1,
       "the server refused this client: the client's certificate is not made for that side (its "
       "extended key usage)"},
      {"client without a certificate",
       [](auto& o) {
         o.certificateFile = nullptr;
         o.privateKeyFile = nullptr;
       },
       STATUS_PERMISSION_DENIED, ABINDER_HOST_REFUSAL_NO_CERTIFICATE, 1,
       "the server refused this client: the client presented no certificate"},
      {"server is not the name the client wants", [](auto& o) { o.peerName = "chip.example"; },
       STATUS_PERMISSION_DENIED, ABINDER_HOST_REFUSAL_NAME_MISMATCH, 0,
       "this client refused the server: the server's certificate does not carry the name or "
       "address asked for"},
      {"client pins another certificate",
       [&](auto& o) {
         o.caFile = nullptr;
         o.peerFingerprint = c.client.fingerprint.c_str();
       },
       STATUS_PERMISSION_DENIED, ABINDER_HOST_REFUSAL_PIN_MISMATCH, 0,
       "this client refused the server: the server's certificate is not the pinned one (its "
       "SHA-256 fingerprint differs)"},
      {"plain client", [](auto& o) { o = plainOptions(); }, STATUS_PERMISSION_DENIED,
       ABINDER_HOST_REFUSAL_SPEAKS_TLS, 1,
       "the server refused this client: the server speaks TLS and the client plain TCP"},
      {"client pins the server's certificate",
       [&](auto& o) {
         o.caFile = nullptr;
         o.peerFingerprint = c.server.fingerprint.c_str();
       },
       STATUS_OK, ABINDER_HOST_REFUSAL_NONE, 0, ""},
      {"server named as it is", [](auto& o) { o.peerName = "127.0.0.1"; }, STATUS_OK,
       ABINDER_HOST_REFUSAL_NONE, 0, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ABinderHost_NetworkOptions options = c.clientOptions();
    k.edit(options);
    const Refused r = connectRefused(service_.address(), options);
    EXPECT_EQ(r.status, k.expected);
    EXPECT_EQ(r.refusal, k.refusal);
    EXPECT_EQ(r.byPeer, k.byPeer);
    EXPECT_EQ(r.reason, k.reason);
    expectServing();
  }
}

// A server that pins its one client refuses every other certificate, and says so.
TEST_F(TcpServiceTest, ServerPinRefusesOtherClientsInWords) {
  TestCredentials& c = credentials();
  const Identity other = c.pki.issue(c.ca, "other-client", {"DNS:client"});
  startTls({"--pin", other.fingerprint});
  const Refused r = connectRefused(service_.address(), c.clientOptions());
  EXPECT_EQ(r.status, STATUS_PERMISSION_DENIED);
  EXPECT_EQ(r.refusal, ABINDER_HOST_REFUSAL_PIN_MISMATCH);
  EXPECT_EQ(r.byPeer, 1);
  ABinderHost_NetworkOptions pinned = c.clientOptions();
  pinned.certificateFile = other.certificate.c_str();
  pinned.privateKeyFile = other.key.c_str();
  EXPECT_EQ(connectWith(service_.address(), pinned), STATUS_OK);
}

TEST_F(TcpServiceTest, ClientRefusesServersThatFailTheChecks) {
  TestCredentials& c = credentials();
  TestPki& pki = c.pki;
  const Identity expired = pki.issue(c.ca, "expired-server", {"IP:127.0.0.1"}, -30, -1);
  const Identity elsewhere = pki.issue(c.ca, "elsewhere", {"DNS:chip.example", "IP:10.1.2.3"});
  const Identity otherCa = pki.makeCa("other-server-ca");
  const Identity stranger = pki.issue(otherCa, "stranger-server", {"IP:127.0.0.1"});
  const Identity aCa = pki.issue(c.ca, "ca-server", {"IP:127.0.0.1"}, -1, 30, {true, ""});
  const Identity clientOnly =
      pki.issue(c.ca, "client-only", {"IP:127.0.0.1"}, -1, 30, {false, "clientAuth"});
  const struct {
    const char* name;
    const Identity* server;
    int32_t refusal;
  } cases[] = {{"expired", &expired, ABINDER_HOST_REFUSAL_EXPIRED},
               {"for another name and address", &elsewhere, ABINDER_HOST_REFUSAL_NAME_MISMATCH},
               {"from another CA", &stranger, ABINDER_HOST_REFUSAL_UNKNOWN_ISSUER},
               {"a CA's", &aCa, ABINDER_HOST_REFUSAL_NOT_END_ENTITY},
               {"for clients only", &clientOnly, ABINDER_HOST_REFUSAL_WRONG_USAGE}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ListeningService service;
    ASSERT_TRUE(service.start(
        TRANSPORT_E2E_HELPER, "tcp:127.0.0.1:0",
        {"--cert", k.server->certificate, "--key", k.server->key, "--ca", c.ca.certificate}));
    const Refused r = connectRefused(service.address(), c.clientOptions());
    EXPECT_EQ(r.status, STATUS_PERMISSION_DENIED);
    EXPECT_EQ(r.refusal, k.refusal);
    EXPECT_EQ(r.byPeer, 0);
    EXPECT_EQ(exitCode(service.finish()), 0);
  }
  // A TLS client of a plain server gets no session either, and learns why.
  startPlain();
  const Refused r = connectRefused(service_.address(), c.clientOptions());
  EXPECT_EQ(r.status, STATUS_PERMISSION_DENIED);
  EXPECT_EQ(r.refusal, ABINDER_HOST_REFUSAL_SPEAKS_PLAIN);
  EXPECT_EQ(r.reason,
            "the server refused this client: the server speaks plain TCP and the client TLS");
  plain_ = true;
  expectServing();
}

TEST_F(TcpServiceTest, CallerUidIsWhatTheMapGivesItsCertificate) {
  TestCredentials& c = credentials();
  const Identity other = c.pki.issue(c.ca, "other-client", {"DNS:client"});
  startTls({"--uid", c.client.fingerprint + "=1234", "--uid", "cn:other-client=4321"});
  const struct {
    const Identity* client;
    std::string expected;
  } cases[] = {{&c.client, "uid=1234 pid=remote fp=" + c.client.fingerprint +
                               " cn=client subject=CN=client from=127.0.0.1"},
               {&other, "uid=4321 pid=remote fp=" + other.fingerprint +
                            " cn=other-client subject=CN=other-client from=127.0.0.1"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    ABinderHost_NetworkOptions options = c.clientOptions();
    options.certificateFile = k.client->certificate.c_str();
    options.privateKeyFile = k.client->key.c_str();
    SpAIBinder root;
    ASSERT_EQ(connectWith(service_.address(), options, &root), STATUS_OK);
    std::shared_ptr<IZtChipSrvSat> service = IZtChipSrvSat::fromBinder(root);
    std::string who;
    ASSERT_TRUE(service->sendAtMsg("whoami", &who).isOk());
    EXPECT_EQ(who, k.expected);
    EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
  }
}

// ---- Raw peers ---------------------------------------------------------------------------------

TEST_F(TcpServiceTest, JoinsNamingNoLiveSessionAreClosed) {
  startPlain();
  plain_ = true;
  RawSession session;
  ASSERT_TRUE(session.open(service_.port()));
  const std::vector<uint8_t> unknown(kSessionTokenSize, 0x42);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown token", join(kJoinClientCalls, unknown)},
      {"server's channel nobody asked for", join(kJoinServerCalls, session.token)},
      {"not a join", encodeFrame(helloHeader(false))},
      {"join of another version",
       [] {
         std::vector<uint8_t> b = join(kJoinNewSession);
         b[8] = 1;  // the code field: protocol version
         return b;
       }()},
      {"garbage", std::vector<uint8_t>(64, 0xff)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    UniqueFd fd = dial(service_.port());
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(sendAll(fd.get(), k.bytes));
    EXPECT_TRUE(closedWithin(fd.get(), 10000));
  }

  // The live session's token opens a channel that serves its calls.
  UniqueFd channel = dial(service_.port());
  ASSERT_TRUE(sendAll(channel.get(), join(kJoinClientCalls, session.token)));
  ASSERT_TRUE(sendAll(
      channel.get(),
      encodeFrame(transactionHeader(session.root, binder_host::kPingTransaction, 0, 0, 0, false))));
  RawFrame reply;
  ASSERT_TRUE(readFrame(channel.get(), &reply));
  EXPECT_EQ(reply.header.kind, kReply);
  EXPECT_EQ(reply.header.code, 0u);

  // Once the session has ended, its token names nothing.
  session.fd.reset();
  EXPECT_TRUE(closedWithin(channel.get(), 10000));
  bool refused = eventually([&] {
    UniqueFd late = dial(service_.port());
    return sendAll(late.get(), join(kJoinClientCalls, session.token)) &&
           closedWithin(late.get(), 2000);
  });
  EXPECT_TRUE(refused);
  expectServing();
}

// The n-th address of the loopback block after 127.0.0.1, as a source that counts on its own.
std::string loopbackSource(int n) {
  return "127.0.0." + std::to_string(2 + n);
}

// The refusal a server sends on `fd` before it closes it, or none.
int32_t refusalOn(int fd) {
  RawFrame hello;
  if (!readFrame(fd, &hello, 5000) || hello.header.kind != kHello ||
      (hello.header.flags & kHelloRefused) == 0) {
    return ABINDER_HOST_REFUSAL_NONE;
  }
  Frame frame;
  frame.header = hello.header;
  frame.data = hello.body.data();
  return static_cast<int32_t>(refusalOf(frame));
}

// Connections that never finish joining (silent, or trickling a byte at a time) from a few
// addresses take every place; a newcomer from another address still gets its session and its
// calls through: its first connection takes the place of the oldest of the addresses that hold
// the most, which is told why (its channel finds the place the session left). The others,
// the trickling one too, keep their places.
TEST_F(TcpServiceTest, ANewcomerDisplacesTheOldestOfWhoeverHoldsMost) {
  startPlain();
  plain_ = true;
  constexpr int kShare = ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS;
  constexpr int kAddresses = ABINDER_HOST_MAX_PENDING_CONNECTIONS / kShare;
  std::vector<UniqueFd> silent;
  for (int i = 0; i < kShare * kAddresses - 1; ++i) {
    const std::string source = loopbackSource(i / kShare);
    silent.push_back(dial(service_.port(), source.c_str()));
    ASSERT_TRUE(silent.back().valid());
  }
  const std::string last = loopbackSource(kAddresses - 1);
  UniqueFd trickling = dial(service_.port(), last.c_str());
  const std::vector<uint8_t> primary = join(kJoinNewSession);
  ASSERT_TRUE(sendAll(trickling.get(), {primary.begin(), primary.begin() + 1}));

  expectServing();
  EXPECT_EQ(refusalOn(silent[0].get()), ABINDER_HOST_REFUSAL_BUSY);
  for (size_t i = 1; i < silent.size(); ++i) {
    pollfd p{silent[i].get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "connection " << i << " lost its place";
  }
  // The trickling one finishes its handshake in its own time.
  ASSERT_TRUE(sendAll(trickling.get(), {primary.begin() + 1, primary.end()}));
  ASSERT_TRUE(sendAll(trickling.get(), encodeFrame(helloHeader(false))));
  RawFrame hello;
  ASSERT_TRUE(readFrame(trickling.get(), &hello));
  EXPECT_EQ(hello.header.kind, kHello);
  EXPECT_EQ(hello.header.flags, 0u);
}

// One address holds at most its share of the connections still in their handshake: one more of
// it is closed at once, while another address still gets a session and its calls through. The
// share comes back as its connections close, or as the server closes them for taking too long.
TEST_F(TcpServiceTest, EachAddressHoldsAShareOfTheConnectionsInTheirHandshake) {
  startPlain();
  plain_ = true;
  const std::string closing = loopbackSource(0);
  const std::string timingOut = loopbackSource(1);
  std::vector<UniqueFd> silent[2];
  for (int i = 0; i < ABINDER_HOST_MAX_PENDING_CONNECTIONS_PER_ADDRESS; ++i) {
    silent[0].push_back(dial(service_.port(), closing.c_str()));
    silent[1].push_back(dial(service_.port(), timingOut.c_str()));
    ASSERT_TRUE(silent[0].back().valid() && silent[1].back().valid());
  }
  const auto startedAt = std::chrono::steady_clock::now();
  for (const std::string& source : {closing, timingOut}) {
    SCOPED_TRACE(source);
    UniqueFd extra = dial(service_.port(), source.c_str());
    ASSERT_TRUE(extra.valid());
    // Well before any handshake could time out.
    EXPECT_TRUE(closedWithin(extra.get(), 2000));
  }
  for (const std::vector<UniqueFd>& held : silent) {
    for (const UniqueFd& fd : held) {
      pollfd p{fd.get(), POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection within the share was closed";
    }
  }
  expectServing();  // from 127.0.0.1

  silent[0].clear();
  RawSession again;
  EXPECT_TRUE(eventually([&] { return again.open(service_.port(), closing.c_str()); }));

  for (const UniqueFd& fd : silent[1]) {
    EXPECT_TRUE(closedWithin(fd.get(), 20000));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - startedAt, std::chrono::seconds(5));
  RawSession afterTimeout;
  EXPECT_TRUE(afterTimeout.open(service_.port(), timingOut.c_str()));
}

// Each peer (here: a plain client's address) holds at most its share of the sessions; another
// peer still gets one.
TEST_F(TcpServiceTest, EachPeerHoldsAShareOfTheSessions) {
  startPlain();
  plain_ = true;
  std::vector<SpAIBinder> sessions(ABINDER_HOST_MAX_SESSIONS_PER_UID);
  for (SpAIBinder& session : sessions) {
    ASSERT_EQ(connectWith(service_.address(), plainOptions(), &session), STATUS_OK);
  }
  SpAIBinder more;
  EXPECT_EQ(connectWith(service_.address(), plainOptions(), &more), STATUS_WOULD_BLOCK);
  RawSession elsewhere;
  EXPECT_TRUE(elsewhere.open(service_.port(), "127.0.0.2"));
  for (SpAIBinder& session : sessions) EXPECT_EQ(ABinderHost_disconnect(session.get()), STATUS_OK);
  sessions.clear();
  ASSERT_TRUE(eventually([&] {
    SpAIBinder again;
    return connectWith(service_.address(), plainOptions(), &again) == STATUS_OK &&
           ABinderHost_disconnect(again.get()) == STATUS_OK;
  }));
}

// A server's own calls need a connection the client opens when asked; a raw client that never
// does so makes the call fail in bounded time, and the session goes on.
TEST_F(TcpServiceTest, ChannelsComeBothWaysOverTls) {
  startTls();
  SpAIBinder root;
  ASSERT_EQ(connectWith(service_.address(), credentials().clientOptions(), &root), STATUS_OK);
  std::shared_ptr<IZtChipSrvSat> service = IZtChipSrvSat::fromBinder(root);
  // Many concurrent two-way calls: up to the per-session limit of channels, each its own
  // connection.
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < ABINDER_HOST_MAX_THREADS_PER_SESSION + 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string out;
        const std::string in = std::to_string(t) + "." + std::to_string(i);
        if (service->testTtCp(in, &out).isOk() && out == "cp:" + in) ++right;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right, (ABINDER_HOST_MAX_THREADS_PER_SESSION + 4) * 20);
  EXPECT_EQ(ABinderHost_disconnect(root.get()), STATUS_OK);
}

// ---- A client that hangs up while one-way calls it sent still call it back ------------------

// A local service whose one-way method calls the binder it is given back (two-way, with no call
// timeout of its own), and counts how those calls ended.
struct CallingBack {
  static constexpr transaction_code_t kCallBack = FIRST_CALL_TRANSACTION;
  std::mutex mutex;
  std::vector<binder_status_t> ended;

  static CallingBack& get() {
    static CallingBack* shared = new CallingBack;
    return *shared;
  }
  static binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in,
                                    AParcel*) {
    if (code != kCallBack) return STATUS_UNKNOWN_TRANSACTION;
    AIBinder* peer = nullptr;
    if (AParcel_readStrongBinder(in, &peer) != STATUS_OK || peer == nullptr) {
      return STATUS_BAD_VALUE;
    }
    AParcel* request = AParcel_create();
    AParcel* reply = nullptr;
    const binder_status_t status = AIBinder_transact(peer, kCallBack, &request, &reply, 0);
    AParcel_delete(reply);
    AIBinder_decStrong(peer);
    std::lock_guard<std::mutex> lock(get().mutex);
    get().ended.push_back(status);
    return STATUS_OK;
  }
};

// The server drains what a client sent before it hung up, and a handler that calls the client
// back then waits for a connection that nobody is left to open: the call fails at once instead of
// holding the session (its threads and its place in the client's share) until it gives up. (The
// session ends when a write to the gone client fails, and drops what it has not run yet.)
TEST(TcpHangUpTest, CallsBackToAClientThatHungUpFailAtOnce) {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "ztchip.test.ICallingBack", [](void*) -> void* { return nullptr; }, [](void*) {},
      &CallingBack::onTransact);
  SpAIBinder root(AIBinder_new(clazz, nullptr));
  ABinderHost_NetworkOptions options = plainOptions();
  // No keepalive write within the test's time: a failed one would end the session anyway.
  options.deathDetectionMs = 60000;
  ABinderHost_Server* server = nullptr;
  ASSERT_EQ(ABinderHost_serveAddress("tcp:127.0.0.1:0", root.get(), &options, &server), STATUS_OK);
  const uint16_t port = ABinderHost_Server_port(server);

  constexpr size_t kCalls = 4;
  constexpr int kHandshakeBoundMs = 10000;  // how long a server waits for a connection it asked for
  RawSession session;
  ASSERT_TRUE(session.open(port));
  // Each one-way call carries the interface token, then a binder of the client's (its slot in
  // the data, and its object).
  AParcel* parcel = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(root.get(), &parcel), STATUS_OK);
  std::vector<uint8_t> data(ABinderHost_parcelData(parcel),
                            ABinderHost_parcelData(parcel) + AParcel_getDataSize(parcel));
  AParcel_delete(parcel);
  const uint32_t offset = static_cast<uint32_t>(data.size());
  const int32_t slot[2] = {1, 0};
  data.insert(data.end(), reinterpret_cast<const uint8_t*>(slot),
              reinterpret_cast<const uint8_t*>(slot) + sizeof slot);
  for (size_t i = 0; i < kCalls; ++i) {
    const WireObject object{offset, kSenderObject, 1 + i};
    ASSERT_TRUE(sendAll(session.fd.get(),
                        encodeFrame(transactionHeader(session.root, CallingBack::kCallBack,
                                                      FLAG_ONEWAY, data.size(), 1, false),
                                    data.data(), &object)));
  }
  // The first call back asks for a channel: the client has heard the server, and hangs up.
  RawFrame request;
  do {
    ASSERT_TRUE(readFrame(session.fd.get(), &request));
  } while (request.header.kind != kChannelRequest);
  session.fd.reset();

  // Without a call timeout each would otherwise wait for its channel for the handshake's time.
  EXPECT_TRUE(eventually(
      [] {
        std::lock_guard<std::mutex> lock(CallingBack::get().mutex);
        return !CallingBack::get().ended.empty();
      },
      kHandshakeBoundMs / 2));
  {
    std::lock_guard<std::mutex> lock(CallingBack::get().mutex);
    for (const binder_status_t status : CallingBack::get().ended) {
      EXPECT_EQ(status, STATUS_DEAD_OBJECT);
    }
  }
  ABinderHost_Server_delete(server);
}

}  // namespace
}  // namespace transport_test
