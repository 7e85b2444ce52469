// A session fuzzer's committed seeds and reproducers (fuzz/corpus/<target>/,
// fuzz/regressions/<target>/), each run once through the fuzzer's own entry point, so that the
// normal suite (and so asan, tsan and memcheck) checks what the fuzzer checks. Built once per
// target: ZTCHIP_FUZZ_TARGET names it, ZTCHIP_FUZZ_SUITE the test suite, and its source is
// linked beside this file.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_expect.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string gCurrent;

void reportCurrent() {
  std::fprintf(stderr, "failing input: %s\n", gCurrent.c_str());
}

std::vector<std::string> inputFiles() {
  std::vector<std::string> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::string dir = std::string(ZTCHIP_FUZZ_DIR) + "/" + kind + "/" + ZTCHIP_FUZZ_TARGET;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') files.push_back(dir + "/" + entry->d_name);
      }
      closedir(d);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ZTCHIP_FUZZ_SUITE, EachEndsCleanly) {
  int argc = 0;
  char** argv = nullptr;
  ASSERT_EQ(LLVMFuzzerInitialize(&argc, &argv), 0);
  const std::vector<std::string> files = inputFiles();
  ASSERT_FALSE(files.empty()) << "no seeds for " << ZTCHIP_FUZZ_TARGET;
  ztchip_fuzz::failureReporter() = &reportCurrent;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    gCurrent = path;
    // A failed check aborts, after naming the input.
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << path;
  }
  ztchip_fuzz::failureReporter() = nullptr;
}

}  // namespace
