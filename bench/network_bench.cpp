// Binder calls between two processes over TCP on loopback, plain and with mutual TLS, each beside
// a raw baseline over the same kind of connection measured in the same run. Each ratio counter is
// the median of 7 rounds that alternate ours and the baseline (<counter>_min and _max give the
// range), with both processes pinned to a CPU each as transport_bench does:
//   a two-way call echoing a 64-byte String against a 64-byte ping-pong on a plain TCP socket:
//   tcp_round_trip_vs_raw; the same with TLS against a ping-pong through the same OpenSSL with
//   the same TLS 1.3 settings: tls_round_trip_vs_raw (lower is better);
//   a stream of one-way calls with a 64-byte String against 64-byte messages written one at a time
//   on plain TCP: tcp_oneway_rate_vs_raw; the same with TLS against 64-byte messages written one
//   at a time through the same OpenSSL (a record each, read in large chunks at the other end, as
//   the transport reads): tls_oneway_rate_vs_raw (higher is better).
// The process forks (before any thread exists) into this client and a server with every listener;
// throwaway certificates are made in a temporary directory first.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <binder_host/transport.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "echo_service.h"
#include "placement.h"
#include "ratio_rounds.h"
#include "test_pki.h"

namespace {

using namespace bench;

constexpr int kBatch = 20000;         // messages per timed batch of the one-way streams
constexpr int kCallsPerRound = 2000;  // two-way calls per round of the ratios

// ---- both sides ----

transport_test::Identity gCa;
transport_test::Identity gServerId;
transport_test::Identity gClientId;

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  binder_status_t status = STATUS_UNKNOWN_TRANSACTION;
  (void)serveEcho(code, in, out, &status);
  return status;
}

const AIBinder_Class* benchClass() {
  static const AIBinder_Class* c = AIBinder_Class_define(
      "binder_host.bench.INetEcho", [](void*) -> void* { return nullptr; }, [](void*) {},
      onTransact);
  return c;
}

// The raw TLS baselines' context: what the transport's own is (TLS 1.3 only, mutual, no
// tickets), with blocking sockets.
SSL_CTX* rawTlsContext(bool server) {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_num_tickets(ctx, 0);
  const transport_test::Identity& id = server ? gServerId : gClientId;
  SSL_CTX_use_certificate_chain_file(ctx, id.certificate.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, id.key.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_load_verify_locations(ctx, gCa.certificate.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  return ctx;
}

void noDelay(int fd) {
  const int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int listenLoopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int dialLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  noDelay(fd);
  return fd;
}

bool tlsExactly(SSL* ssl, char* data, size_t size, bool write) {
  while (size > 0) {
    size_t n = 0;
    const int ok = write ? SSL_write_ex(ssl, data, size, &n) : SSL_read_ex(ssl, data, size, &n);
    if (ok != 1) return false;
    data += n;
    size -= n;
  }
  return true;
}

// ---- server process ----

struct Ports {
  uint16_t rawTcp = 0;
  uint16_t rawTls = 0;
  uint16_t rawStream = 0;
  uint16_t rawTlsStream = 0;
  uint16_t binderTcp = 0;
  uint16_t binderTls = 0;
};

void tcpPingPong(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  noDelay(fd);
  char message[kSmall];
  while (::recv(fd, message, kSmall, MSG_WAITALL) == static_cast<ssize_t>(kSmall)) {
    if (::send(fd, message, kSmall, MSG_NOSIGNAL) != static_cast<ssize_t>(kSmall)) break;
  }
  ::close(fd);
}

// Accepts one TLS connection on `listener` and runs `serve(ssl)` over it.
template <typename Serve>
void serveTls(int listener, bool readAhead, Serve serve) {
  const int fd = ::accept(listener, nullptr, nullptr);
  noDelay(fd);
  SSL_CTX* ctx = rawTlsContext(true);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_read_ahead(ssl, readAhead ? 1 : 0);
  if (SSL_accept(ssl) == 1) serve(ssl);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
}

void tlsPingPong(int listener) {
  serveTls(listener, false, [](SSL* ssl) {
    char message[kSmall];
    while (tlsExactly(ssl, message, kSmall, false) && tlsExactly(ssl, message, kSmall, true)) {
    }
  });
}

void tcpStreamSink(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  streamSink(fd);
  ::close(fd);
}

void tlsStreamSink(int listener) {
  serveTls(listener, true, [](SSL* ssl) {
    sinkStream(
        [ssl](uint8_t* data, size_t size) -> ssize_t {
          size_t n = 0;
          return SSL_read_ex(ssl, data, size, &n) == 1 ? static_cast<ssize_t>(n) : -1;
        },
        [ssl] {
          char ack = 1;
          return tlsExactly(ssl, &ack, 1, true);
        });
  });
}

int runServer(int portsOut, int stopIn) {
  place(kPinned, 1);
  Ports ports;
  const int tcp = listenLoopback(&ports.rawTcp);
  const int tls = listenLoopback(&ports.rawTls);
  const int stream = listenLoopback(&ports.rawStream);
  const int tlsStream = listenLoopback(&ports.rawTlsStream);
  AIBinder* service = AIBinder_new(benchClass(), nullptr);
  ABinderHost_NetworkOptions plain{};
  plain.insecurePlaintext = 1;
  ABinderHost_NetworkOptions secure{};
  secure.certificateFile = gServerId.certificate.c_str();
  secure.privateKeyFile = gServerId.key.c_str();
  secure.caFile = gCa.certificate.c_str();
  ABinderHost_Server* plainServer = nullptr;
  ABinderHost_Server* tlsServer = nullptr;
  if (tcp < 0 || tls < 0 || stream < 0 || tlsStream < 0 ||
      ABinderHost_serveAddress("tcp:127.0.0.1:0", service, &plain, &plainServer) != STATUS_OK ||
      ABinderHost_serveAddress("tcp:127.0.0.1:0", service, &secure, &tlsServer) != STATUS_OK) {
    return 1;
  }
  ports.binderTcp = ABinderHost_Server_port(plainServer);
  ports.binderTls = ABinderHost_Server_port(tlsServer);
  std::thread a(tcpPingPong, tcp);
  std::thread b(tlsPingPong, tls);
  std::thread c(tcpStreamSink, stream);
  std::thread d(tlsStreamSink, tlsStream);
  if (::write(portsOut, &ports, sizeof ports) != sizeof ports) return 1;
  char byte;
  while (::read(stopIn, &byte, 1) > 0) {
  }
  a.join();
  b.join();
  c.join();
  d.join();
  ABinderHost_Server_delete(plainServer);
  ABinderHost_Server_delete(tlsServer);
  AIBinder_decStrong(service);
  return 0;
}

// ---- client process ----

Ports gPorts;
int gRawTcp = -1;
int gRawStream = -1;
SSL* gRawTls = nullptr;
SSL* gRawTlsStream = nullptr;
AIBinder* gTcpService = nullptr;
AIBinder* gTlsService = nullptr;
int64_t gOnewaySent = 0;  // to the one service behind both servers

bool rawTcpRoundTrip(char* message) {
  return ::send(gRawTcp, message, kSmall, MSG_NOSIGNAL) == static_cast<ssize_t>(kSmall) &&
         ::recv(gRawTcp, message, kSmall, MSG_WAITALL) == static_cast<ssize_t>(kSmall);
}

bool rawTlsRoundTrip(char* message) {
  return tlsExactly(gRawTls, message, kSmall, true) && tlsExactly(gRawTls, message, kSmall, false);
}

// `call` as the benchmark's iterations, with round_trip_us; false when a call failed.
template <typename Call>
bool timeCalls(benchmark::State& state, Call call) {
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("call failed");
      return false;
    }
  }
  state.counters["round_trip_us"] =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
      static_cast<double>(state.iterations());
  return true;
}

// Ours timed alone, then its ratio to `raw` over alternating rounds.
template <typename Raw, typename Ours>
void twoWayRatio(benchmark::State& state, const char* name, Raw raw, Ours ours) {
  if (!timeCalls(state, ours)) return;
  const auto rounds = [](auto call) {
    return [call] {
      bool ok = true;
      for (int i = 0; i < kCallsPerRound; ++i) ok = call() && ok;
      return ok;
    };
  };
  (void)alternate(state, name, rounds(raw), rounds(ours), noCpu, timeRatio);
}

void BM_RawTcpPingPong(benchmark::State& state) {
  char message[kSmall] = {};
  (void)timeCalls(state, [&] { return rawTcpRoundTrip(message); });
}

void BM_TcpTwoWayCall(benchmark::State& state) {
  char message[kSmall] = {};
  const std::string text(kSmall, 'x');
  std::string back;
  twoWayRatio(
      state, "tcp_round_trip_vs_raw", [&] { return rawTcpRoundTrip(message); },
      [&] { return echoCall(gTcpService, text, &back); });
}

void BM_RawTlsPingPong(benchmark::State& state) {
  char message[kSmall] = {};
  (void)timeCalls(state, [&] { return rawTlsRoundTrip(message); });
}

void BM_TlsTwoWayCall(benchmark::State& state) {
  char message[kSmall] = {};
  const std::string text(kSmall, 'x');
  std::string back;
  twoWayRatio(
      state, "tls_round_trip_vs_raw", [&] { return rawTlsRoundTrip(message); },
      [&] { return echoCall(gTlsService, text, &back); });
}

// Seconds for one batch of a raw stream: kBatch messages through `send`, then a barrier and its
// ack through `ack`.
template <typename Send, typename Ack>
double rawStreamBatch(Send send, Ack ack) {
  uint8_t message[kSmall] = {};
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (!send(message)) return -1;
  }
  message[0] = kBarrier;
  if (!send(message) || !ack()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double rawTcpStreamBatch() {
  return rawStreamBatch(
      [](uint8_t* message) {
        return ::send(gRawStream, message, kSmall, MSG_NOSIGNAL) == static_cast<ssize_t>(kSmall);
      },
      [] {
        char ack = 0;
        return ::recv(gRawStream, &ack, 1, MSG_WAITALL) == 1;
      });
}

double rawTlsStreamBatch() {
  return rawStreamBatch(
      [](uint8_t* message) {
        return tlsExactly(gRawTlsStream, reinterpret_cast<char*>(message), kSmall, true);
      },
      [] {
        char ack = 0;
        return tlsExactly(gRawTlsStream, &ack, 1, false);
      });
}

void BM_RawTcpStream(benchmark::State& state) {
  state.counters["msgs_per_s"] = runBatches(state, rawTcpStreamBatch, kBatch);
}

void BM_RawTlsStream(benchmark::State& state) {
  state.counters["msgs_per_s"] = runBatches(state, rawTlsStreamBatch, kBatch);
}

// The one-way rate of `service`, then its ratio to `raw` over alternating rounds.
void onewayRatio(benchmark::State& state, const char* name, double (*raw)(), AIBinder* service) {
  const auto ours = [service] { return onewayBatch(service, kBatch, &gOnewaySent); };
  state.counters["msgs_per_s"] = runBatches(state, ours, kBatch);
  (void)alternate(
      state, name, [raw] { return raw() > 0; }, [ours] { return ours() > 0; }, noCpu, rateRatio);
}

void BM_TcpOnewayCalls(benchmark::State& state) {
  onewayRatio(state, "tcp_oneway_rate_vs_raw", rawTcpStreamBatch, gTcpService);
}

void BM_TlsOnewayCalls(benchmark::State& state) {
  onewayRatio(state, "tls_oneway_rate_vs_raw", rawTlsStreamBatch, gTlsService);
}

AIBinder* connectBinder(uint16_t port, bool tls) {
  ABinderHost_NetworkOptions options{};
  if (tls) {
    options.certificateFile = gClientId.certificate.c_str();
    options.privateKeyFile = gClientId.key.c_str();
    options.caFile = gCa.certificate.c_str();
  } else {
    options.insecurePlaintext = 1;
  }
  const std::string address = "tcp:127.0.0.1:" + std::to_string(port);
  AIBinder* root = nullptr;
  if (ABinderHost_connectAddress(address.c_str(), &options, &root) != STATUS_OK) return nullptr;
  if (!AIBinder_associateClass(root, benchClass())) {
    AIBinder_decStrong(root);
    return nullptr;
  }
  return root;
}

SSL* connectRawTls(uint16_t port) {
  const int fd = dialLoopback(port);
  if (fd < 0) return nullptr;
  SSL_CTX* ctx = rawTlsContext(false);
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the SSL keeps its own reference
  SSL_set_fd(ssl, fd);
  SSL_set1_host(ssl, "localhost");
  if (SSL_connect(ssl) != 1) {
    SSL_free(ssl);
    ::close(fd);
    return nullptr;
  }
  return ssl;
}

void closeRawTls(SSL* ssl) {
  const int fd = SSL_get_fd(ssl);
  SSL_free(ssl);
  ::close(fd);
}

bool connectAll() {
  gRawTcp = dialLoopback(gPorts.rawTcp);
  gRawStream = dialLoopback(gPorts.rawStream);
  gRawTls = connectRawTls(gPorts.rawTls);
  gRawTlsStream = connectRawTls(gPorts.rawTlsStream);
  if (gRawTcp < 0 || gRawStream < 0 || gRawTls == nullptr || gRawTlsStream == nullptr) return false;
  gTcpService = connectBinder(gPorts.binderTcp, false);
  gTlsService = connectBinder(gPorts.binderTls, true);
  return gTcpService != nullptr && gTlsService != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  readPinSetting();
  transport_test::TestPki pki;
  gCa = pki.makeCa("bench-ca");
  gServerId = pki.issue(gCa, "bench-server", {"IP:127.0.0.1", "DNS:localhost"});
  gClientId = pki.issue(gCa, "bench-client", {"DNS:client"});
  if (gServerId.certificate.empty() || gClientId.certificate.empty()) return 1;

  int portsPipe[2];
  int stopPipe[2];
  if (::pipe2(portsPipe, O_CLOEXEC) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    ::close(portsPipe[0]);
    ::close(stopPipe[1]);
    _exit(runServer(portsPipe[1], stopPipe[0]));
  }
  ::close(portsPipe[1]);
  ::close(stopPipe[0]);
  place(kPinned, 0);
  if (::read(portsPipe[0], &gPorts, sizeof gPorts) != sizeof gPorts || !connectAll()) return 1;

  benchmark::RegisterBenchmark("BM_RawTcpPingPong", BM_RawTcpPingPong);
  benchmark::RegisterBenchmark("BM_TcpTwoWayCall", BM_TcpTwoWayCall);
  benchmark::RegisterBenchmark("BM_RawTlsPingPong", BM_RawTlsPingPong);
  benchmark::RegisterBenchmark("BM_TlsTwoWayCall", BM_TlsTwoWayCall);
  benchmark::RegisterBenchmark("BM_RawTcpStream", BM_RawTcpStream)->UseManualTime();
  benchmark::RegisterBenchmark("BM_TcpOnewayCalls", BM_TcpOnewayCalls)->UseManualTime();
  benchmark::RegisterBenchmark("BM_RawTlsStream", BM_RawTlsStream)->UseManualTime();
  benchmark::RegisterBenchmark("BM_TlsOnewayCalls", BM_TlsOnewayCalls)->UseManualTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  (void)ABinderHost_disconnect(gTcpService);
  (void)ABinderHost_disconnect(gTlsService);
  AIBinder_decStrong(gTcpService);
  AIBinder_decStrong(gTlsService);
  closeRawTls(gRawTls);
  closeRawTls(gRawTlsStream);
  ::close(gRawTcp);
  ::close(gRawStream);
  ::close(stopPipe[1]);
  int status = 0;
  ::waitpid(server, &status, 0);
  return 0;
}
