// What the traffic recorder costs a call: an in-process two-way call with a 64-byte String
// argument and result, without recording (the baseline, run first) and while recording to a FIFO
// that a thread of this process drains. The counter recorded_vs_off is the ratio of the two from
// this run's own measurements (lower is better); the recorder's own thread does the writing, so
// the ratio is the cost of encoding and queueing a record on the calling thread.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>
#include <binder_host/recorder.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool stringAllocator(void* data, int32_t length, char** buffer) {
  if (length <= 0) return false;
  auto* s = static_cast<std::string*>(data);
  s->resize(static_cast<size_t>(length) - 1);
  *buffer = s->data();
  return true;
}

binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel* in, AParcel* out) {
  std::string text;
  if (auto s = AParcel_readString(in, &text, stringAllocator); s != STATUS_OK) return s;
  return AParcel_writeString(out, text.data(), static_cast<int32_t>(text.size()));
}

AIBinder* echoBinder() {
  static AIBinder* binder =
      AIBinder_new(AIBinder_Class_define(
                       "bench.Echo", [](void* args) { return args; }, [](void*) {}, onTransact),
                   nullptr);
  return binder;
}

bool call() {
  static const std::string payload(64, 'x');
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(echoBinder(), &in) != STATUS_OK) return false;
  (void)AParcel_writeString(in, payload.data(), static_cast<int32_t>(payload.size()));
  AParcel* out = nullptr;
  const bool ok =
      AIBinder_transact(echoBinder(), FIRST_CALL_TRANSACTION, &in, &out, 0) == STATUS_OK;
  AParcel_delete(out);
  return ok;
}

double gOffNs = 0;

double runCalls(benchmark::State& state) {
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!call()) state.SkipWithError("call failed");
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["call_ns"] = ns;
  return ns;
}

void BM_CallNotRecorded(benchmark::State& state) {
  gOffNs = runCalls(state);
}
BENCHMARK(BM_CallNotRecorded);

// A FIFO in a fresh directory, drained by a thread while it lives.
class DrainedFifo {
 public:
  DrainedFifo() {
    char dir[] = "/tmp/recorder-bench.XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    path_ = dir_ + "/fifo";
    if (::mkfifo(path_.c_str(), 0600) != 0) return;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    reader_ = std::thread([this] {
      std::vector<char> buffer(1 << 16);
      while (!done_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && ::read(fd_, buffer.data(), buffer.size()) <= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer (yet)
        }
      }
    });
  }
  ~DrainedFifo() {
    done_.store(true);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }
  bool ready() const { return fd_ >= 0; }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

void BM_CallRecorded(benchmark::State& state) {
  DrainedFifo fifo;
  if (!fifo.ready() || ABinderHost_startRecording(fifo.path().c_str()) != STATUS_OK) {
    state.SkipWithError("cannot record to a FIFO");
    return;
  }
  const double ns = runCalls(state);
  ABinderHost_stopRecording();
  if (gOffNs > 0) state.counters["recorded_vs_off"] = ns / gOffNs;
}
BENCHMARK(BM_CallRecorded);

}  // namespace

BENCHMARK_MAIN();
