// Binder calls between two processes over the host transport, each beside its raw Unix-socket
// baseline with the same payload: a two-way call with a 64-byte String argument and result
// against a 64-byte ping-pong, and a stream of one-way calls carrying a 64-byte String against a
// stream of 64-byte messages written one at a time. The ratios are the counters
// round_trip_vs_raw (ours over raw, lower is better) and oneway_rate_vs_raw (ours over raw,
// higher is better), from the measurements of this run, raw first. Figures on a shared machine
// move by tens of percent between runs: compare within a run, or use --benchmark_repetitions.
//
// The process forks (before any thread exists) into this client and a server that serves the
// raw sockets and the binder service.
//
// Reading the round-trip ratio: when a side reads a message, the kernel also wakes the peer
// blocked on that socket ("room to write"). The raw server replies at once, so the woken client
// usually finds the reply already there; a server that does any work first (ours builds a parcel
// and runs a handler, about 0.6 us) misses that window, and the client sleeps and is woken again.
// Two microseconds of work make the raw ping-pong itself about 30% slower on these machines.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>
#include <binder_host/transport.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPayload = 64;
constexpr int kBatch = 20000;  // messages per timed batch of the one-way streams
constexpr uint8_t kBarrier = 0xff;

enum : transaction_code_t {
  kEcho = FIRST_CALL_TRANSACTION,  // String -> String
  kCount,                          // one-way: String, counted
  kWaitCount,                      // int64 n: returns once n one-way calls have been counted
};

// ---- server process ----

std::atomic<int64_t> gCounted{0};
std::atomic<int64_t> gTarget{INT64_MAX};
std::mutex gCountMutex;
std::condition_variable gCountReached;

bool stringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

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
      "binder_host.bench.IEcho", [](void*) -> void* { return nullptr; }, [](void*) {}, onTransact);
  return c;
}

void pingPongServer(int fd) {
  char message[kPayload];
  while (::recv(fd, message, sizeof message, MSG_WAITALL) == static_cast<ssize_t>(kPayload)) {
    if (::send(fd, message, sizeof message, MSG_NOSIGNAL) != static_cast<ssize_t>(kPayload)) break;
  }
}

// Reads the stream in large chunks and looks at every message, acknowledging barriers.
void streamSink(int fd) {
  std::vector<uint8_t> buffer(64 << 10);
  size_t have = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n <= 0) return;
    have += static_cast<size_t>(n);
    size_t at = 0;
    for (; have - at >= kPayload; at += kPayload) {
      if (buffer[at] == kBarrier) {
        const char ack = 1;
        if (::send(fd, &ack, 1, MSG_NOSIGNAL) != 1) return;
      }
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
}

int runServer(int pingPongFd, int streamFd, int binderFd) {
  std::thread pingPong(pingPongServer, pingPongFd);
  std::thread sink(streamSink, streamFd);
  AIBinder* service = AIBinder_new(benchClass(), nullptr);
  const binder_status_t s = ABinderHost_serveSocketPair(binderFd, service);
  AIBinder_decStrong(service);
  pingPong.join();
  sink.join();
  return s == STATUS_OK ? 0 : 1;
}

// ---- client process ----

int gPingPongFd = -1;
int gStreamFd = -1;
AIBinder* gService = nullptr;
const std::string gText(kPayload, 'x');

bool rawRoundTrip() {
  char message[kPayload] = {};
  return ::send(gPingPongFd, message, sizeof message, MSG_NOSIGNAL) ==
             static_cast<ssize_t>(kPayload) &&
         ::recv(gPingPongFd, message, sizeof message, MSG_WAITALL) ==
             static_cast<ssize_t>(kPayload);
}

bool binderRoundTrip() {
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(gService, &in) != STATUS_OK) return false;
  AParcel* out = nullptr;
  std::string back;
  const bool ok =
      AParcel_writeString(in, gText.data(), static_cast<int32_t>(gText.size())) == STATUS_OK &&
      AIBinder_transact(gService, kEcho, &in, &out, 0) == STATUS_OK &&
      AParcel_readString(out, &back, stringAllocator) == STATUS_OK && back.size() == kPayload;
  AParcel_delete(in);
  AParcel_delete(out);
  return ok;
}

// Seconds for one batch of the raw stream: kBatch messages, then a barrier and its ack.
double rawStreamBatch() {
  uint8_t message[kPayload] = {};
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (::write(gStreamFd, message, sizeof message) != static_cast<ssize_t>(kPayload)) return -1;
  }
  message[0] = kBarrier;
  char ack = 0;
  if (::write(gStreamFd, message, sizeof message) != static_cast<ssize_t>(kPayload) ||
      ::read(gStreamFd, &ack, 1) != 1) {
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t gOnewaySent = 0;

// Seconds for one batch of one-way calls, until the service has run them all.
double binderOnewayBatch() {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    AParcel* in = nullptr;
    AParcel* out = nullptr;
    if (AIBinder_prepareTransaction(gService, &in) != STATUS_OK ||
        AParcel_writeString(in, gText.data(), static_cast<int32_t>(gText.size())) != STATUS_OK ||
        AIBinder_transact(gService, kCount, &in, &out, FLAG_ONEWAY) != STATUS_OK) {
      AParcel_delete(in);
      return -1;
    }
    AParcel_delete(out);
  }
  gOnewaySent += kBatch;
  AParcel* in = nullptr;
  AParcel* out = nullptr;
  if (AIBinder_prepareTransaction(gService, &in) != STATUS_OK ||
      AParcel_writeInt64(in, gOnewaySent) != STATUS_OK ||
      AIBinder_transact(gService, kWaitCount, &in, &out, 0) != STATUS_OK) {
    AParcel_delete(in);
    return -1;
  }
  AParcel_delete(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double nanosPerCall(F call, int64_t iterations) {
  const Clock::time_point start = Clock::now();
  for (int64_t i = 0; i < iterations; ++i) call();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(iterations);
}

// The baselines come from their own benchmarks, which run first; when those were filtered out,
// they are measured here.
double gRawRoundTripNs = 0;
double gRawStreamRate = 0;

double rawRoundTripNs() {
  if (gRawRoundTripNs <= 0) gRawRoundTripNs = nanosPerCall(rawRoundTrip, 20000);
  return gRawRoundTripNs;
}

double rawStreamRate() {
  if (gRawStreamRate <= 0) {
    double seconds = 0;
    for (int i = 0; i < 10; ++i) seconds += rawStreamBatch();
    gRawStreamRate = 10.0 * kBatch / seconds;
  }
  return gRawStreamRate;
}

void BM_RawPingPong(benchmark::State& state) {
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!rawRoundTrip()) state.SkipWithError("raw ping-pong failed");
  }
  gRawRoundTripNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["round_trip_us"] = gRawRoundTripNs / 1000;
}
BENCHMARK(BM_RawPingPong);

void BM_BinderTwoWayCall(benchmark::State& state) {
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!binderRoundTrip()) state.SkipWithError("two-way call failed");
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["round_trip_us"] = ns / 1000;
  state.counters["round_trip_vs_raw"] = ns / rawRoundTripNs();
}
BENCHMARK(BM_BinderTwoWayCall);

void BM_RawStream(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const double batch = rawStreamBatch();
    if (batch < 0) {
      state.SkipWithError("raw stream failed");
      break;
    }
    state.SetIterationTime(batch);
    seconds += batch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (seconds > 0) gRawStreamRate = static_cast<double>(state.iterations()) * kBatch / seconds;
  state.counters["msgs_per_s"] = gRawStreamRate;
}
BENCHMARK(BM_RawStream)->UseManualTime();

void BM_BinderOnewayCalls(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    const double batch = binderOnewayBatch();
    if (batch < 0) {
      state.SkipWithError("one-way calls failed");
      break;
    }
    state.SetIterationTime(batch);
    seconds += batch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  const double rate = seconds > 0 ? static_cast<double>(state.iterations()) * kBatch / seconds : 0;
  state.counters["msgs_per_s"] = rate;
  state.counters["oneway_rate_vs_raw"] = rate / rawStreamRate();
}
BENCHMARK(BM_BinderOnewayCalls)->UseManualTime();

// Pins this process (and the threads it starts later) to the `index`-th CPU it may run on.
void pinToCpu(int index) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != index) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)::sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // By default the scheduler places both processes, as it does for a service and its clients.
  // TRANSPORT_BENCH_PIN=1 pins them to two CPUs: steadier figures, but a raw ping-pong between two
  // otherwise idle pinned CPUs reaches a regime of cheap wake-ups that any work per call leaves.
  const bool pin = std::getenv("TRANSPORT_BENCH_PIN") != nullptr;
  int pingPong[2], stream[2], binder[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pingPong) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, binder) != 0) {
    return 1;
  }
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    if (pin) pinToCpu(1);
    ::close(pingPong[0]);
    ::close(stream[0]);
    ::close(binder[0]);
    _exit(runServer(pingPong[1], stream[1], binder[1]));
  }
  if (pin) pinToCpu(0);
  ::close(pingPong[1]);
  ::close(stream[1]);
  ::close(binder[1]);
  gPingPongFd = pingPong[0];
  gStreamFd = stream[0];
  if (ABinderHost_joinSocketPair(binder[0], nullptr, &gService) != STATUS_OK ||
      !AIBinder_associateClass(gService, benchClass())) {
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  (void)ABinderHost_disconnect(gService);
  AIBinder_decStrong(gService);
  ::close(gPingPongFd);
  ::close(gStreamFd);
  int status = 0;
  ::waitpid(server, &status, 0);
  return 0;
}
