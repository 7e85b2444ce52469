// Ratios of ours against a baseline measured in the same run. Rounds alternate the baseline and
// ours on the same work, so that load coming and going on a shared machine falls on both alike;
// a ratio counter is the median of the rounds, and <counter>_min and <counter>_max their range.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;

struct Cost {
  double seconds = 0;
  double cpuUs = 0;  // as the caller's clock counts it
};

// The cost of one run of `batch`, which returns false on failure (then seconds < 0), with the
// CPU time `cpuUs()` reads before and after it.
template <typename Batch, typename CpuUs>
Cost costOf(Batch batch, CpuUs cpuUs) {
  const double cpuBefore = cpuUs();
  const Clock::time_point start = Clock::now();
  const bool ok = batch();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuAfter = cpuUs();
  return {ok ? seconds : -1, cpuAfter - cpuBefore};
}

// For a clock-only ratio.
inline double noCpu() {
  return 0;
}

// The same work in both: lower is better.
inline double timeRatio(const Cost& base, const Cost& mine) {
  return mine.seconds / base.seconds;
}
// The same number of messages in both: the rate ratio, higher is better.
inline double rateRatio(const Cost& base, const Cost& mine) {
  return base.seconds / mine.seconds;
}

inline void setRatio(benchmark::State& state, const std::string& name, std::vector<double> rounds) {
  std::sort(rounds.begin(), rounds.end());
  state.counters[name] = rounds[rounds.size() / 2];
  state.counters[name + "_min"] = rounds.front();
  state.counters[name + "_max"] = rounds.back();
}

// Runs `baseline` then `ours` kRounds times and gives each round's costs to `take(base, mine)`.
// False, with the benchmark marked failed, when a round fails.
template <typename Baseline, typename Ours, typename CpuUs, typename Take>
bool eachRound(benchmark::State& state, Baseline baseline, Ours ours, CpuUs cpuUs, Take take) {
  for (int i = 0; i < kRounds; ++i) {
    const Cost base = costOf(baseline, cpuUs);
    const Cost mine = costOf(ours, cpuUs);
    if (base.seconds <= 0 || mine.seconds <= 0) {
      state.SkipWithError("a round failed");
      return false;
    }
    take(base, mine);
  }
  return true;
}

// The counter `name` from `ratio(base, mine)` of each round.
template <typename Baseline, typename Ours, typename CpuUs, typename Ratio>
bool alternate(benchmark::State& state, const std::string& name, Baseline baseline, Ours ours,
               CpuUs cpuUs, Ratio ratio) {
  std::vector<double> rounds;
  const bool ok = eachRound(state, baseline, ours, cpuUs, [&](const Cost& base, const Cost& mine) {
    rounds.push_back(ratio(base, mine));
  });
  if (ok) setRatio(state, name, rounds);
  return ok;
}

// Runs `batch` (its seconds for `itemsPerBatch` items, < 0 on failure) as the benchmark's
// iterations, timed by hand (UseManualTime). The rate in items per second.
template <typename Batch>
double runBatches(benchmark::State& state, Batch batch, int64_t itemsPerBatch) {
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
  state.SetItemsProcessed(state.iterations() * itemsPerBatch);
  return seconds > 0 ? static_cast<double>(state.iterations()) *
                           static_cast<double>(itemsPerBatch) / seconds
                     : 0;
}

}  // namespace bench
