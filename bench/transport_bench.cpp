// Binder calls between two processes over the host transport, each beside its raw Unix-socket
// baseline in the same run. Each ratio counter is the median of 7 rounds that alternate ours and
// the baseline (<counter>_min and _max give the range), so that load on a shared machine falls on
// both alike:
//   two-way calls echoing a String of 64 B, 4 KiB, 64 KiB and 512 KiB against a ping-pong of the
//   same size: throughput_vs_raw_<size> (higher is better), round_trip_vs_raw for 64 B (lower is
//   better), cpu_per_call_vs_raw (both processes' CPU time per call, lower is better);
//   a stream of one-way calls with a 64-byte String against 64-byte messages written one at a
//   time: oneway_rate_vs_raw (higher is better);
//   16 threads making 64-byte two-way calls at once against 16 raw ping-pongs: parallel_vs_raw;
//   heap allocations per 64-byte two-way call in each process: allocs_per_call_client and
//   allocs_per_call_server (counted by this program's operator new, which the runtime uses too);
//   a call through BpZtChipSrvSat over a binder of this process against a direct virtual call of
//   the same method: local_proxy_vs_direct (lower is better).
// Absolute figures on a shared machine move by tens of percent between runs: compare ratios.
//
// The process forks (before any thread exists) into this client and a server that serves the raw
// sockets and the binder service. Both are pinned to one CPU each for the single-caller
// benchmarks, and spread over halves of the CPUs for the parallel one (TRANSPORT_BENCH_PIN=0
// leaves placement to the scheduler throughout).
//
// Reading the round-trip ratio: when a side reads a message, the kernel also wakes the peer
// blocked on that socket ("room to write"). The raw server replies at once, so the woken client
// usually finds the reply already there; a server that does any work first misses that window,
// and the client sleeps and is woken again.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>
#include <binder_host/transport.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "echo_service.h"
#include "placement.h"
#include "ratio_rounds.h"

#if TRANSPORT_BENCH_LOCAL_PROXY
#include "chip_service.h"
#endif

// ---- allocation counting ----
// Every operator new of the process (the runtime's and the library's included) counts here.

namespace {
std::atomic<uint64_t> gAllocations{0};

void* countedAlloc(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// The replacements below pair malloc with free across inlined callers, which gcc cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return countedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return countedAlloc(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using namespace bench;

constexpr std::array<size_t, 4> kSizes = {64, 4 << 10, 64 << 10, 512 << 10};
constexpr int kBatch = 20000;  // messages per timed batch of the one-way streams
constexpr int kParallelThreads = 16;
constexpr int kParallelCalls = 500;  // per thread and batch

enum : transaction_code_t {
  kUsage = kFirstOwnCode,  // -> int64 CPU microseconds, int64 allocations of the process
  kPlace,                  // int32 placement (Placement): pins every thread of the server
};

int64_t cpuMicros() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

// ---- server process ----

binder_status_t onTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  if (binder_status_t status = STATUS_OK; serveEcho(code, in, out, &status)) return status;
  switch (code) {
    case kUsage: {
      const auto allocations = static_cast<int64_t>(gAllocations.load());
      if (auto s = AParcel_writeInt64(out, cpuMicros()); s != STATUS_OK) return s;
      return AParcel_writeInt64(out, allocations);
    }
    case kPlace: {
      int32_t placement = 0;
      if (auto s = AParcel_readInt32(in, &placement); s != STATUS_OK) return s;
      place(static_cast<Placement>(placement), 1);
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

void pingPongServer(int fd, size_t size) {
  std::vector<char> message(size);
  while (::recv(fd, message.data(), size, MSG_WAITALL) == static_cast<ssize_t>(size)) {
    if (::send(fd, message.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) break;
  }
}

// The sockets each side keeps, [0] the client's end and [1] the server's.
struct Sockets {
  int sized[kSizes.size()][2];
  int parallel[kParallelThreads][2];
  int stream[2];
  int binder[2];
};

int runServer(const Sockets& s) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kSizes.size(); ++i) {
    threads.emplace_back(pingPongServer, s.sized[i][1], kSizes[i]);
  }
  for (const auto& pair : s.parallel) threads.emplace_back(pingPongServer, pair[1], kSmall);
  threads.emplace_back(streamSink, s.stream[1]);
  AIBinder* service = AIBinder_new(benchClass(), nullptr);
  const binder_status_t status = ABinderHost_serveSocketPair(s.binder[1], service);
  AIBinder_decStrong(service);
  for (std::thread& t : threads) t.join();
  return status == STATUS_OK ? 0 : 1;
}

// ---- client process ----

Sockets gSockets;
AIBinder* gService = nullptr;

int sizedFd(size_t size) {
  for (size_t i = 0; i < kSizes.size(); ++i) {
    if (kSizes[i] == size) return gSockets.sized[i][0];
  }
  return -1;
}

bool rawRoundTrip(int fd, char* message, size_t size) {
  return ::send(fd, message, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size) &&
         ::recv(fd, message, size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

struct Usage {
  int64_t cpuUs = 0;  // both processes
  int64_t clientAllocations = 0;
  int64_t serverAllocations = 0;
};

bool serverUsage(int64_t* cpuUs, int64_t* allocations) {
  AParcel* in = nullptr;
  AParcel* out = nullptr;
  const bool ok = AIBinder_prepareTransaction(gService, &in) == STATUS_OK &&
                  AIBinder_transact(gService, kUsage, &in, &out, 0) == STATUS_OK &&
                  AParcel_readInt64(out, cpuUs) == STATUS_OK &&
                  AParcel_readInt64(out, allocations) == STATUS_OK;
  AParcel_delete(in);
  AParcel_delete(out);
  return ok;
}

Usage usageNow() {
  Usage u;
  u.clientAllocations = static_cast<int64_t>(gAllocations.load());
  u.cpuUs = cpuMicros();
  int64_t serverCpu = 0;
  (void)serverUsage(&serverCpu, &u.serverAllocations);
  u.cpuUs += serverCpu;
  return u;
}

bool placeBoth(Placement placement) {
  place(placement, 0);
  AParcel* in = nullptr;
  AParcel* out = nullptr;
  const bool ok = AIBinder_prepareTransaction(gService, &in) == STATUS_OK &&
                  AParcel_writeInt32(in, placement) == STATUS_OK &&
                  AIBinder_transact(gService, kPlace, &in, &out, 0) == STATUS_OK;
  AParcel_delete(in);
  AParcel_delete(out);
  return ok;
}

// ---- ratios ----

// Both processes' CPU time, for the rounds' costs.
double cpuOfBoth() {
  return static_cast<double>(usageNow().cpuUs);
}

template <typename Call>
void measureTwoWay(benchmark::State& state, Call call, size_t size) {
  const Usage before = usageNow();
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("call failed");
      break;
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  const Usage after = usageNow();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["round_trip_us"] = ns / 1000;
  state.counters["cpu_us_per_call"] =
      static_cast<double>(after.cpuUs - before.cpuUs) / static_cast<double>(state.iterations());
}

// Calls per round of the ratios: a few tens of milliseconds each.
int callsPerRound(size_t size) {
  return size >= (512 << 10) ? 100 : size >= (64 << 10) ? 400 : 2000;
}

void BM_RawPingPong(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  placeBoth(kPinned);
  std::vector<char> message(size);
  const int fd = sizedFd(size);
  measureTwoWay(
      state, [&] { return rawRoundTrip(fd, message.data(), size); }, size);
}

void BM_BinderTwoWayCall(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  placeBoth(kPinned);
  const std::string text(size, 'x');
  std::string back;
  measureTwoWay(
      state, [&] { return echoCall(gService, text, &back); }, size);

  std::vector<char> message(size);
  const int fd = sizedFd(size);
  const int calls = callsPerRound(size);
  const auto raw = [&] {
    bool ok = true;
    for (int i = 0; i < calls; ++i) ok = rawRoundTrip(fd, message.data(), size) && ok;
    return ok;
  };
  const auto ours = [&] {
    bool ok = true;
    for (int i = 0; i < calls; ++i) ok = echoCall(gService, text, &back) && ok;
    return ok;
  };
  std::vector<double> time;
  std::vector<double> cpu;
  if (!eachRound(state, raw, ours, cpuOfBoth, [&](const Cost& base, const Cost& mine) {
        time.push_back(timeRatio(base, mine));
        cpu.push_back(mine.cpuUs / base.cpuUs);
      })) {
    return;
  }
  std::vector<double> throughput;
  for (double t : time) throughput.push_back(1 / t);
  setRatio(state, "throughput_vs_raw_" + std::to_string(size), throughput);
  if (size == kSmall) setRatio(state, "round_trip_vs_raw", time);
  setRatio(state, "cpu_per_call_vs_raw", cpu);
}

// Heap allocations of each process per 64-byte two-way call, once buffers have settled.
void BM_BinderAllocations(benchmark::State& state) {
  placeBoth(kPinned);
  const std::string text(kSmall, 'x');
  std::string back;
  for (int i = 0; i < 100; ++i) (void)echoCall(gService, text, &back);
  const Usage before = usageNow();
  for (auto _ : state) {
    if (!echoCall(gService, text, &back)) state.SkipWithError("two-way call failed");
  }
  const Usage after = usageNow();
  const auto calls = static_cast<double>(state.iterations());
  // The usage query in between is one more call on each side.
  state.counters["allocs_per_call_client"] =
      static_cast<double>(after.clientAllocations - before.clientAllocations) / (calls + 1);
  state.counters["allocs_per_call_server"] =
      static_cast<double>(after.serverAllocations - before.serverAllocations) / (calls + 1);
}

// Seconds for one batch of the raw stream: kBatch messages, then a barrier and its ack.
double rawStreamBatch() {
  uint8_t message[kSmall] = {};
  const int fd = gSockets.stream[0];
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kBatch; ++i) {
    if (::write(fd, message, sizeof message) != static_cast<ssize_t>(kSmall)) return -1;
  }
  message[0] = kBarrier;
  char ack = 0;
  if (::write(fd, message, sizeof message) != static_cast<ssize_t>(kSmall) ||
      ::read(fd, &ack, 1) != 1) {
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int64_t gOnewaySent = 0;

double binderOnewayBatch() {
  return onewayBatch(gService, kBatch, &gOnewaySent);
}

void BM_RawStream(benchmark::State& state) {
  placeBoth(kPinned);
  state.counters["msgs_per_s"] = runBatches(state, rawStreamBatch, kBatch);
}

void BM_BinderOnewayCalls(benchmark::State& state) {
  placeBoth(kPinned);
  const double rate = runBatches(state, binderOnewayBatch, kBatch);
  state.counters["msgs_per_s"] = rate;
  // The same number of messages each way: the rate ratio is the inverse time ratio.
  (void)alternate(
      state, "oneway_rate_vs_raw", [] { return rawStreamBatch() > 0; },
      [] { return binderOnewayBatch() > 0; }, cpuOfBoth, rateRatio);
}

// Seconds for kParallelThreads threads to make kParallelCalls calls each, raw or ours.
double parallelBatch(bool raw) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  for (int t = 0; t < kParallelThreads; ++t) {
    threads.emplace_back([&, t] {
      char message[kSmall] = {};
      const std::string text(kSmall, 'x');
      std::string back;
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      for (int i = 0; i < kParallelCalls; ++i) {
        const bool ok = raw ? rawRoundTrip(gSockets.parallel[t][0], message, kSmall)
                            : echoCall(gService, text, &back);
        if (!ok) failed = true;
      }
    });
  }
  const Clock::time_point start = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  go.notify_all();
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failed ? -1 : seconds;
}

void BM_RawParallel(benchmark::State& state) {
  placeBoth(kSpread);
  state.counters["calls_per_s"] = runBatches(
      state, [] { return parallelBatch(true); }, kParallelThreads * kParallelCalls);
}

void BM_BinderParallel(benchmark::State& state) {
  placeBoth(kSpread);
  (void)parallelBatch(false);  // opens the session's channels
  const double rate = runBatches(
      state, [] { return parallelBatch(false); }, kParallelThreads * kParallelCalls);
  state.counters["calls_per_s"] = rate;
  (void)alternate(
      state, "parallel_vs_raw", [] { return parallelBatch(true) > 0; },
      [] { return parallelBatch(false) > 0; }, cpuOfBoth, rateRatio);
}

// ---- in one process ----
#if TRANSPORT_BENCH_LOCAL_PROXY

namespace ztchip = ::aidl::vendor::zelto::hardware::ztchipsrvsat;

std::shared_ptr<ztchip_example::ChipService> localService() {
  static const std::shared_ptr<ztchip_example::ChipService> service = [] {
    auto s = ndk::SharedRefBase::make<ztchip_example::ChipService>();
    s->shutdown();  // no periodic reports in the background
    return s;
  }();
  return service;
}

template <typename Interface>
double nanosPerGetSatType(benchmark::State& state, Interface* target) {
  int32_t type = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(target);
    if (!target->getSatType(&type).isOk()) state.SkipWithError("getSatType failed");
    benchmark::DoNotOptimize(type);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(state.iterations());
}

void BM_DirectCall(benchmark::State& state) {
  place(kPinned, 0);
  std::shared_ptr<ztchip::IZtChipSrvSat> service = localService();
  state.counters["call_ns"] = nanosPerGetSatType(state, service.get());
}

// 20000 calls of getSatType through `target`.
bool getSatTypeRound(ztchip::IZtChipSrvSat* target) {
  int32_t type = 0;
  bool ok = true;
  for (int i = 0; i < 20000; ++i) {
    benchmark::DoNotOptimize(target);
    ok = target->getSatType(&type).isOk() && ok;
    benchmark::DoNotOptimize(type);
  }
  return ok;
}

void BM_LocalProxyCall(benchmark::State& state) {
  place(kPinned, 0);
  auto proxy = ndk::SharedRefBase::make<ztchip::BpZtChipSrvSat>(localService()->asBinder());
  std::shared_ptr<ztchip::IZtChipSrvSat> asInterface = proxy;
  const uint64_t allocationsBefore = gAllocations.load();
  const double ns = nanosPerGetSatType(state, asInterface.get());
  const uint64_t allocations = gAllocations.load() - allocationsBefore;
  state.counters["call_ns"] = ns;
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  std::shared_ptr<ztchip::IZtChipSrvSat> direct = localService();
  // Both in this process: the server's usage in each round is only the query's.
  (void)alternate(
      state, "local_proxy_vs_direct", [&] { return getSatTypeRound(direct.get()); },
      [&] { return getSatTypeRound(asInterface.get()); }, cpuOfBoth, timeRatio);
}

#endif  // TRANSPORT_BENCH_LOCAL_PROXY

void registerBenchmarks() {
  for (size_t size : kSizes) {
    const auto arg = static_cast<int64_t>(size);
    benchmark::RegisterBenchmark("BM_RawPingPong", BM_RawPingPong)->Arg(arg);
    benchmark::RegisterBenchmark("BM_BinderTwoWayCall", BM_BinderTwoWayCall)->Arg(arg);
  }
  benchmark::RegisterBenchmark("BM_BinderAllocations", BM_BinderAllocations)->Iterations(10000);
  benchmark::RegisterBenchmark("BM_RawStream", BM_RawStream)->UseManualTime();
  benchmark::RegisterBenchmark("BM_BinderOnewayCalls", BM_BinderOnewayCalls)->UseManualTime();
  benchmark::RegisterBenchmark("BM_RawParallel", BM_RawParallel)->UseManualTime();
  benchmark::RegisterBenchmark("BM_BinderParallel", BM_BinderParallel)->UseManualTime();
#if TRANSPORT_BENCH_LOCAL_PROXY
  benchmark::RegisterBenchmark("BM_DirectCall", BM_DirectCall);
  benchmark::RegisterBenchmark("BM_LocalProxyCall", BM_LocalProxyCall);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  readPinSetting();
  Sockets& s = gSockets;
  bool ok = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s.stream) == 0 &&
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s.binder) == 0;
  for (auto& pair : s.sized)
    ok = ok && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
  for (auto& pair : s.parallel) {
    ok = ok && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
  }
  if (!ok) return 1;
  auto closeSide = [&](int side) {
    for (auto& pair : s.sized) ::close(pair[side]);
    for (auto& pair : s.parallel) ::close(pair[side]);
    ::close(s.stream[side]);
    ::close(s.binder[side]);
  };
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    closeSide(0);
    place(kPinned, 1);
    _exit(runServer(s));
  }
  closeSide(1);
  place(kPinned, 0);
  if (ABinderHost_joinSocketPair(s.binder[0], nullptr, &gService) != STATUS_OK ||
      !AIBinder_associateClass(gService, benchClass())) {
    return 1;
  }

  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  (void)ABinderHost_disconnect(gService);
  AIBinder_decStrong(gService);
  for (auto& pair : s.sized) ::close(pair[0]);
  for (auto& pair : s.parallel) ::close(pair[0]);
  ::close(s.stream[0]);
  int status = 0;
  ::waitpid(server, &status, 0);
  return 0;
}
