// The fuzz targets' checks in the normal suite (and so under asan, tsan and memcheck): a
// deterministic sweep over the committed seeds and over every input the fuzzers once failed on,
// each cut short at every length and with a boundary word written at every offset. A failed check
// aborts, after naming the input.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "handlers.h"
#include "parcel_reads.h"
#include "proxy_replies.h"
#include "record_reads.h"
#ifdef ZTCHIP_HAVE_TRAFFIC_DECODER
#include "recording_reads.h"
#endif

namespace ztchip_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Target = void (*)(const uint8_t*, size_t);

// The input being run, printed when a check fails.
std::string gCurrent;
Bytes gCurrentBytes;

void reportCurrent() {
  std::fprintf(stderr, "failing input: %s (%zu bytes):", gCurrent.c_str(), gCurrentBytes.size());
  for (uint8_t byte : gCurrentBytes) std::fprintf(stderr, " %02x", byte);
  std::fprintf(stderr, "\n");
}

void runInput(Target target, const std::string& name, const Bytes& bytes) {
  gCurrent = name;
  gCurrentBytes = bytes;
  ztchip_fuzz::failureReporter() = &reportCurrent;
  target(bytes.data(), bytes.size());
  ztchip_fuzz::failureReporter() = nullptr;
}

// The target's seeds, and the reproducers of what it once found (fuzz/regressions/<target>/).
std::vector<std::string> inputFiles(const std::string& target) {
  std::vector<std::string> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::string dir = std::string(ZTCHIP_FUZZ_DIR) + "/" + kind + "/" + target;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') files.push_back(dir + "/" + entry->d_name);
      }
      closedir(d);
    }
  }
  return files;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every prefix of the seed, and the seed with one of 0, -1 and INT32_MAX written over the four
// bytes at each offset in turn (so each offset is tried once, each value at a third of them).
void sweep(Target target, const char* targetName) {
  const std::vector<std::string> seeds = inputFiles(targetName);
  ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << targetName;
  static const uint32_t kWords[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu};
  for (const std::string& path : seeds) {
    const Bytes seed = readFile(path);
    ASSERT_FALSE(seed.empty()) << path;
    runInput(target, path, seed);
    for (size_t length = 0; length < seed.size(); ++length) {
      runInput(target, path + " cut to " + std::to_string(length),
               Bytes(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    for (size_t offset = 0; offset + 4 <= seed.size(); ++offset) {
      Bytes mutated = seed;
      const uint32_t word = kWords[offset % 3];
      for (size_t i = 0; i < 4; ++i) mutated[offset + i] = static_cast<uint8_t>(word >> (8 * i));
      runInput(target, path + " with a word at " + std::to_string(offset), mutated);
    }
  }
}

TEST(FuzzSeedSweep, ChipServiceHandler) {
  sweep(ztchip_fuzz::fuzzChipServiceHandler, "chip_service_handler_fuzzer");
}
TEST(FuzzSeedSweep, ServiceCallbackHandler) {
  sweep(ztchip_fuzz::fuzzServiceCallbackHandler, "service_callback_handler_fuzzer");
}
TEST(FuzzSeedSweep, BdCallbackHandler) {
  sweep(ztchip_fuzz::fuzzBdCallbackHandler, "bd_callback_handler_fuzzer");
}
TEST(FuzzSeedSweep, Records) {
  sweep(ztchip_fuzz::fuzzRecords, "record_fuzzer");
}
TEST(FuzzSeedSweep, ParcelReads) {
  sweep(ztchip_fuzz::fuzzParcelReads, "parcel_read_fuzzer");
}
TEST(FuzzSeedSweep, ProxyReplies) {
  sweep(ztchip_fuzz::fuzzProxyReplies, "proxy_reply_fuzzer");
}
#ifdef ZTCHIP_HAVE_TRAFFIC_DECODER
TEST(FuzzSeedSweep, RecordingDecode) {
  sweep(ztchip_fuzz::fuzzRecordingDecode, "recording_decode_fuzzer");
}
#endif

}  // namespace
}  // namespace ztchip_test
