// cmake/SkipReasons.cmake, which ctest runs after its summary: from a log of GoogleTest's output
// it prints each skipped test with its reason and where it skipped.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_runner.h"

namespace {

using namespace ztchip_test;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SkipReasons, NamesEachSkippedTestWithItsReason) {
  TempDir dir;
  const std::string log = dir.path() + "/LastTest.log";
  // As ctest logs two tests that skip (one without a reason) and one that passes.
  std::ofstream(log + ".tmp")
      << "1/3 Testing: A.Skips\nOutput:\n[ RUN      ] A.Skips\n"
      << ZTCHIP_SOURCE_DIR << "/tests/a_test.cpp:12: Skipped\nno zsh: install it\n"
      << "[  SKIPPED ] A.Skips (1 ms)\n[  SKIPPED ] 1 test, listed below:\n"
      << "[  SKIPPED ] A.Skips\n<end of output>\n"
      << "2/3 Testing: B.Passes\nOutput:\n[ RUN      ] B.Passes\n[       OK ] B.Passes (0 ms)\n"
      << "3/3 Testing: C/Param.Skips/0\nOutput:\n[ RUN      ] C/Param.Skips/0\n"
      << "/elsewhere/c_test.cpp:3: Skipped\n\n[  SKIPPED ] C/Param.Skips/0 (0 ms)\n";
  // The log of the run before, which must not be read while the run's own is there.
  std::ofstream(log) << "/x.cpp:1: Skipped\nold\n[  SKIPPED ] Old.Test (0 ms)\n";
  const Result result =
      run({ZTCHIP_CMAKE_COMMAND, "-DLOG=" + log, "-DSOURCE_DIR=" + std::string(ZTCHIP_SOURCE_DIR),
           "-P", std::string(ZTCHIP_SOURCE_DIR) + "/cmake/SkipReasons.cmake"},
          dir.path() + "/cmake");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.err,
                       "Why tests were skipped:\n"
                       "  A.Skips: no zsh: install it (tests/a_test.cpp:12)\n"
                       "  C/Param.Skips/0: (no reason given) (/elsewhere/c_test.cpp:3)\n"))
      << result.err;
  EXPECT_FALSE(contains(result.err, "Old.Test")) << result.err;
}

TEST(SkipReasons, SaysNothingWhenNothingSkipped) {
  TempDir dir;
  const std::string log = dir.path() + "/LastTest.log";
  std::ofstream(log + ".tmp") << "1/1 Testing: B.Passes\n[       OK ] B.Passes (0 ms)\n";
  const Result result = run({ZTCHIP_CMAKE_COMMAND, "-DLOG=" + log, "-P",
                             std::string(ZTCHIP_SOURCE_DIR) + "/cmake/SkipReasons.cmake"},
                            dir.path() + "/cmake");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
