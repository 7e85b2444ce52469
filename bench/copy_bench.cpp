// The runtime's payload copy where a destination lies 4-31 bytes past its source modulo a page
// (where glibc's memcpy slows down on some processors) against memcpy a cache line away, the fast
// case, in the same run: band_copy_vs_memcpy_<size> (time ratio, lower is better; ~1 means the
// band costs nothing). memcpy_in_band_vs_memcpy_<size> shows what the band costs memcpy itself
// on this machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "copy_bytes.h"
#include "placement.h"
#include "ratio_rounds.h"

namespace {

using namespace bench;

constexpr size_t kPage = 4096;
constexpr size_t kInBand = 20;
constexpr size_t kOutOfBand = 64;

struct PageBuffer {
  explicit PageBuffer(size_t size) : data(static_cast<uint8_t*>(std::aligned_alloc(kPage, size))) {
    std::memset(data.get(), 1, size);
  }
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data;
};

void BM_PayloadCopy(benchmark::State& state) {
  place(kPinned, 0);
  const auto size = static_cast<size_t>(state.range(0));
  PageBuffer from(size + 2 * kPage);
  PageBuffer to(size + 2 * kPage);
  const uint8_t* source = from.data.get() + kPage;
  uint8_t* inBand = to.data.get() + kPage + kInBand;
  uint8_t* outOfBand = to.data.get() + kPage + kOutOfBand;
  for (auto _ : state) {
    binder_host::copyBytes(inBand, source, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));

  const int copies = static_cast<int>((256u << 20) / size);  // 256 MiB a round
  const auto repeat = [&](auto copy) {
    return [=] {
      for (int i = 0; i < copies; ++i) {
        copy();
        benchmark::ClobberMemory();
      }
      return true;
    };
  };
  const auto memcpyOutOfBand = repeat([=] { std::memcpy(outOfBand, source, size); });
  (void)alternate(state, "band_copy_vs_memcpy_" + std::to_string(size), memcpyOutOfBand,
                  repeat([=] { binder_host::copyBytes(inBand, source, size); }), noCpu, timeRatio);
  (void)alternate(state, "memcpy_in_band_vs_memcpy_" + std::to_string(size), memcpyOutOfBand,
                  repeat([=] { std::memcpy(inBand, source, size); }), noCpu, timeRatio);
}

}  // namespace

BENCHMARK(BM_PayloadCopy)->Arg(4 << 10)->Arg(64 << 10)->Arg(512 << 10);

BENCHMARK_MAIN();
