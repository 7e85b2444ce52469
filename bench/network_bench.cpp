// Binder calls between two processes over TCP on loopback, plain and with mutual TLS, each beside
// a raw baseline over the same kind of connection measured in the same run:
//   a two-way call echoing a 64-byte String against a 64-byte ping-pong on a plain TCP socket:
//   tcp_round_trip_vs_raw; the same with TLS against a ping-pong through the same OpenSSL with
//   the same TLS 1.3 settings: tls_round_trip_vs_raw (lower is better);
//   a stream of one-way calls with a 64-byte String against 64-byte messages written one at a time
//   on plain TCP: tcp_oneway_rate_vs_raw (higher is better).
// The process forks (before any thread exists) into this client and a server with every listener;
// throwaway certificates are made in a temporary directory first. Figures on a shared machine
// move between runs: compare within a run, and use --benchmark_repetitions with the median.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSmall = 64;
constexpr int kBatch = 20000;
constexpr uint8_t kBarrier = 0xff;

enum : transaction_code_t {
  kEcho = FIRST_CALL_TRANSACTION,  // String -> String
  kCount,                          // one-way: String, counted
  kWaitCount,                      // int64 n: returns once n one-way calls have been counted
};

// ---- both sides ----

transport_test::TestPki* gPki = nullptr;
transport_test::Identity gCa;
transport_test::Identity gServerId;
transport_test::Identity gClientId;

bool stringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

std::atomic<int64_t> gCounted{0};
std::atomic<int64_t> gTarget{INT64_MAX};
std::mutex gCountMutex;
std::condition_variable gCountReached;

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  thread_local std::string text;
  switch (code) {
    case kEcho:
      if (auto s = AParcel_readString(in, &text, stringAllocator); s != STATUS_OK) return s;
      return AParcel_writeString(out, text.data(), static_cast<int32_t>(text.size()));
    case kCount:
      if (auto s = AParcel_readString(in, &text, stringAllocator); s != STATUS_OK) return s;
      if (gCounted.fetch_add(1) + 1 >= gTarget.load()) {
        std::lock_guard<std::mutex> lock(gCountMutex);
        gCountReached.notify_all();
      }
      return STATUS_OK;
    case kWaitCount: {
      int64_t target = 0;
      if (auto s = AParcel_readInt64(in, &target); s != STATUS_OK) return s;
      std::unique_lock<std::mutex> lock(gCountMutex);
      gTarget.store(target);
      gCountReached.wait(lock, [&] { return gCounted.load() >= target; });
      gTarget.store(INT64_MAX);
      return STATUS_OK;
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

const AIBinder_Class* benchClass() {
  static const AIBinder_Class* c = AIBinder_Class_define(
      "binder_host.bench.INetEcho", [](void*) -> void* { return nullptr; }, [](void*) {},
      onTransact);
  return c;
}

// The raw TLS baseline's context: what the transport's own is (TLS 1.3 only, mutual, no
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

void tlsPingPong(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  noDelay(fd);
  SSL_CTX* ctx = rawTlsContext(true);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  char message[kSmall];
  if (SSL_accept(ssl) == 1) {
    while (tlsExactly(ssl, message, kSmall, false) && tlsExactly(ssl, message, kSmall, true)) {
    }
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
}

void streamSink(int listener) {
  const int fd = ::accept(listener, nullptr, nullptr);
  std::vector<uint8_t> buffer(64 << 10);
  size_t have = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    size_t at = 0;
    for (; have - at >= kSmall; at += kSmall) {
      if (buffer[at] == kBarrier) {
        const char ack = 1;
        if (::send(fd, &ack, 1, MSG_NOSIGNAL) != 1) return;
      }
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
  ::close(fd);
}

int runServer(int portsOut, int stopIn) {
  Ports ports;
  const int tcp = listenLoopback(&ports.rawTcp);
  const int tls = listenLoopback(&ports.rawTls);
  const int stream = listenLoopback(&ports.rawStream);
  AIBinder* service = AIBinder_new(benchClass(), nullptr);
  ABinderHost_NetworkOptions plain{};
  plain.insecurePlaintext = 1;
  ABinderHost_NetworkOptions secure{};
  secure.certificateFile = gServerId.certificate.c_str();
  secure.privateKeyFile = gServerId.key.c_str();
  secure.caFile = gCa.certificate.c_str();
  ABinderHost_Server* plainServer = nullptr;
  ABinderHost_Server* tlsServer = nullptr;
  if (tcp < 0 || tls < 0 || stream < 0 ||
      ABinderHost_serveAddress("tcp:127.0.0.1:0", service, &plain, &plainServer) != STATUS_OK ||
      ABinderHost_serveAddress("tcp:127.0.0.1:0", service, &secure, &tlsServer) != STATUS_OK) {
    return 1;
  }
  ports.binderTcp = ABinderHost_Server_port(plainServer);
  ports.binderTls = ABinderHost_Server_port(tlsServer);
  std::thread a(tcpPingPong, tcp);
  std::thread b(tlsPingPong, tls);
  std::thread c(streamSink, stream);
  if (::write(portsOut, &ports, sizeof ports) != sizeof ports) return 1;
  char byte;
  while (::read(stopIn, &byte, 1) > 0) {
  }
  a.join();
  b.join();
  c.join();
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
AIBinder* gTcpService = nullptr;
AIBinder* gTlsService = nullptr;
double gRawTcpNs = 0;
double gRawTlsNs = 0;
double gRawStreamRate = 0;
int64_t gOnewaySent = 0;

bool rawTcpRoundTrip(char* message) {
  return ::send(gRawTcp, message, kSmall, MSG_NOSIGNAL) == static_cast<ssize_t>(kSmall) &&
         ::recv(gRawTcp, message, kSmall, MSG_WAITALL) == static_cast<ssize_t>(kSmall);
}

bool rawTlsRoundTrip(char* message) {
  return tlsExactly(gRawTls, message, kSmall, true) && tlsExactly(gRawTls, message, kSmall, false);
}

bool binderRoundTrip(AIBinder* service, const std::string& text, std::string* back) {
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(service, &in) != STATUS_OK) return false;
  AParcel* out = nullptr;
  const bool ok =
      AParcel_writeString(in, text.data(), static_cast<int32_t>(text.size())) == STATUS_OK &&
      AIBinder_transact(service, kEcho, &in, &out, 0) == STATUS_OK &&
      AParcel_readString(out, back, stringAllocator) == STATUS_OK && back->size() == text.size();
  AParcel_delete(in);
  AParcel_delete(out);
  return ok;
}

template <typename Call>
double nsPerCall(benchmark::State& state, Call call) {
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("call failed");
      break;
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["round_trip_us"] = ns / 1000;
  return ns;
}

template <typename Call>
double nsPerCallUnmeasured(Call call, int calls) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) (void)call();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

void BM_RawTcpPingPong(benchmark::State& state) {
  char message[kSmall] = {};
  gRawTcpNs = nsPerCall(state, [&] { return rawTcpRoundTrip(message); });
}

void BM_TcpTwoWayCall(benchmark::State& state) {
  const std::string text(kSmall, 'x');
  std::string back;
  const double ours = nsPerCall(state, [&] { return binderRoundTrip(gTcpService, text, &back); });
  char message[kSmall] = {};
  if (gRawTcpNs <= 0)
    gRawTcpNs = nsPerCallUnmeasured([&] { return rawTcpRoundTrip(message); }, 20000);
  state.counters["tcp_round_trip_vs_raw"] = ours / gRawTcpNs;
}

void BM_RawTlsPingPong(benchmark::State& state) {
  char message[kSmall] = {};
  gRawTlsNs = nsPerCall(state, [&] { return rawTlsRoundTrip(message); });
}

void BM_TlsTwoWayCall(benchmark::State& state) {
  const std::string text(kSmall, 'x');
  std::string back;
  const double ours = nsPerCall(state, [&] { return binderRoundTrip(gTlsService, text, &back); });
  char message[kSmall] = {};
  if (gRawTlsNs <= 0)
    gRawTlsNs = nsPerCallUnmeasured([&] { return rawTlsRoundTrip(message); }, 20000);
  state.counters["tls_round_trip_vs_raw"] = ours / gRawTlsNs;
}

// Seconds for one batch of the raw stream: kBatch messages, then a barrier and its ack.
double rawStreamBatch() {
  uint8_t message[kSmall] = {};
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (::send(gRawStream, message, kSmall, MSG_NOSIGNAL) != static_cast<ssize_t>(kSmall))
      return -1;
  }
  message[0] = kBarrier;
  char ack = 0;
  if (::send(gRawStream, message, kSmall, MSG_NOSIGNAL) != static_cast<ssize_t>(kSmall) ||
      ::recv(gRawStream, &ack, 1, MSG_WAITALL) != 1) {
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for one batch of one-way calls over plain TCP, until the service has run them all.
double onewayBatch() {
  const std::string text(kSmall, 'x');
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    AParcel* in = nullptr;
    AParcel* out = nullptr;
    if (AIBinder_prepareTransaction(gTcpService, &in) != STATUS_OK ||
        AParcel_writeString(in, text.data(), static_cast<int32_t>(text.size())) != STATUS_OK ||
        AIBinder_transact(gTcpService, kCount, &in, &out, FLAG_ONEWAY) != STATUS_OK) {
      AParcel_delete(in);
      return -1;
    }
    AParcel_delete(out);
  }
  gOnewaySent += kBatch;
  AParcel* in = nullptr;
  AParcel* out = nullptr;
  if (AIBinder_prepareTransaction(gTcpService, &in) != STATUS_OK ||
      AParcel_writeInt64(in, gOnewaySent) != STATUS_OK ||
      AIBinder_transact(gTcpService, kWaitCount, &in, &out, 0) != STATUS_OK) {
    AParcel_delete(in);
    return -1;
  }
  AParcel_delete(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Batch>
double runBatches(benchmark::State& state, Batch batch) {
  double seconds = 0;
  for (auto _ : state) {
    const double s = batch();
    if (s < 0) {
      state.SkipWithError("batch failed");
      break;
    }
    state.SetIterationTime(s);
    seconds += s;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  return seconds > 0 ? static_cast<double>(state.iterations()) * kBatch / seconds : 0;
}

void BM_RawTcpStream(benchmark::State& state) {
  gRawStreamRate = runBatches(state, rawStreamBatch);
  state.counters["msgs_per_s"] = gRawStreamRate;
}

void BM_TcpOnewayCalls(benchmark::State& state) {
  const double rate = runBatches(state, onewayBatch);
  if (gRawStreamRate <= 0) {
    double seconds = 0;
    for (int i = 0; i < 10; ++i) seconds += rawStreamBatch();
    gRawStreamRate = 10.0 * kBatch / seconds;
  }
  state.counters["msgs_per_s"] = rate;
  state.counters["tcp_oneway_rate_vs_raw"] = rate / gRawStreamRate;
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

bool connectAll() {
  gRawTcp = dialLoopback(gPorts.rawTcp);
  gRawStream = dialLoopback(gPorts.rawStream);
  const int tls = dialLoopback(gPorts.rawTls);
  if (gRawTcp < 0 || gRawStream < 0 || tls < 0) return false;
  SSL_CTX* ctx = rawTlsContext(false);
  gRawTls = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the SSL keeps its own reference
  SSL_set_fd(gRawTls, tls);
  SSL_set1_host(gRawTls, "localhost");
  if (SSL_connect(gRawTls) != 1) return false;
  gTcpService = connectBinder(gPorts.binderTcp, false);
  gTlsService = connectBinder(gPorts.binderTls, true);
  return gTcpService != nullptr && gTlsService != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  transport_test::TestPki pki;
  gPki = &pki;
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
  if (::read(portsPipe[0], &gPorts, sizeof gPorts) != sizeof gPorts || !connectAll()) return 1;

  benchmark::RegisterBenchmark("BM_RawTcpPingPong", BM_RawTcpPingPong);
  benchmark::RegisterBenchmark("BM_TcpTwoWayCall", BM_TcpTwoWayCall);
  benchmark::RegisterBenchmark("BM_RawTlsPingPong", BM_RawTlsPingPong);
  benchmark::RegisterBenchmark("BM_TlsTwoWayCall", BM_TlsTwoWayCall);
  benchmark::RegisterBenchmark("BM_RawTcpStream", BM_RawTcpStream)->UseManualTime();
  benchmark::RegisterBenchmark("BM_TcpOnewayCalls", BM_TcpOnewayCalls)->UseManualTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  (void)ABinderHost_disconnect(gTcpService);
  (void)ABinderHost_disconnect(gTlsService);
  AIBinder_decStrong(gTcpService);
  AIBinder_decStrong(gTlsService);
  const int tlsFd = SSL_get_fd(gRawTls);
  SSL_free(gRawTls);
  ::close(tlsFd);
  ::close(gRawTcp);
  ::close(gRawStream);
  ::close(stopPipe[1]);
  int status = 0;
  ::waitpid(server, &status, 0);
  return 0;
}
