// scripts/install-deps.sh on a distribution without dpkg: it checks for the tools themselves and
// names what is missing, so that the README's first command works there too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using namespace ztchip_test;

const std::string kScript = std::string(ZTCHIP_SOURCE_DIR) + "/scripts/install-deps.sh";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where `tool` is on this machine's PATH, or "".
std::string which(const std::string& tool) {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(path, dir, ':');) {
    const std::string candidate = dir + "/" + tool;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A PATH of only the given tools (and what the script itself runs), without dpkg-query.
class OtherDistribution : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(bin().c_str(), 0700), 0); }
  std::string bin() const { return dir_.path() + "/bin"; }

  bool provide(const std::vector<std::string>& tools) {
    for (const std::string& tool : tools) {
      const std::string path = which(tool);
      if (path.empty()) return false;
      if (symlink(path.c_str(), (bin() + "/" + tool).c_str()) != 0) return false;
    }
    return true;
  }

  Result runScript() {
    Environment environment;
    environment.set = {{"PATH", bin()}};
    return run({which("bash"), kScript}, dir_.path() + "/script", 60s, environment);
  }

  TempDir dir_;
};

const std::vector<std::string> kShellTools = {"env", "sed", "sort", "head", "grep", "id"};
const std::vector<std::string> kBuildTools = {"cmake",    "ninja", "c++", "clang++", "pkg-config",
                                              "valgrind", "zsh",   "man", "groff"};

TEST_F(OtherDistribution, PassesWhenEverythingIsThere) {
  if (!provide(kShellTools) || !provide(kBuildTools)) GTEST_SKIP() << "a tool is missing here";
  const Result result = runScript();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(OtherDistribution, NamesWhatIsMissing) {
  if (!provide(kShellTools) || !provide({"cmake", "ninja", "c++", "pkg-config"})) {
    GTEST_SKIP() << "a tool is missing here";
  }
  const Result result = runScript();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(
      contains(result.err, "not a Debian system, and missing: clang++ valgrind zsh man groff"))
      << result.err;
  EXPECT_TRUE(contains(result.err, "see README.md")) << result.err;
}

}  // namespace
