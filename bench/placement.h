// Where the two processes of a transport benchmark run: one CPU each (the client on the first
// CPU this process may use, the server on the second), halves of those CPUs, or wherever the
// scheduler likes. TRANSPORT_BENCH_PIN=0 leaves placement to the scheduler throughout.
#pragma once

#include <dirent.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

enum Placement : int32_t { kFree, kPinned, kSpread };

inline std::vector<int> allowedCpus() {
  cpu_set_t allowed;
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

inline const std::vector<int> gAllCpus = allowedCpus();
inline bool gPin = true;

// Reads TRANSPORT_BENCH_PIN; call before the first place().
inline void readPinSetting() {
  if (const char* pin = std::getenv("TRANSPORT_BENCH_PIN")) gPin = std::string(pin) != "0";
}

// Every thread of this process, and those it starts later, runs on the CPUs of `placement` for
// this side (client: side 0, server: side 1).
inline void place(Placement placement, int side) {
  if (!gPin || gAllCpus.size() < 2) placement = kFree;
  cpu_set_t set;
  CPU_ZERO(&set);
  const size_t half = gAllCpus.size() / 2;
  for (size_t i = 0; i < gAllCpus.size(); ++i) {
    const bool mine = placement == kFree     ? true
                      : placement == kPinned ? i == static_cast<size_t>(side)
                                             : (i < half) == (side == 0);
    if (mine) CPU_SET(gAllCpus[i], &set);
  }
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      const int tid = std::atoi(entry->d_name);
      if (tid > 0) (void)::sched_setaffinity(tid, sizeof set, &set);
    }
    ::closedir(tasks);
  }
}

}  // namespace bench
