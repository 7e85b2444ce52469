// The README's example session, run as printed from a fresh checkout's point of view: the same
// relative paths (build/default/bin), a private runtime directory for the default socket.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_runner.h"
#include "service_fixture.h"

namespace {

using namespace ztchip_test;

const std::string kReadme = std::string(ZTCHIP_SOURCE_DIR) + "/README.md";

struct Block {
  std::string language;
  std::string text;
};

// The fenced blocks of the README section that starts with `heading`, in order.
std::vector<Block> blocksOfSection(const std::string& readme, const std::string& heading) {
  std::vector<Block> blocks;
  size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return blocks;
  const size_t end = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, end - start);
  for (size_t open = 0; (open = section.find("\n```", open)) != std::string::npos;) {
    const size_t languageEnd = section.find('\n', open + 4);
    const size_t close = section.find("\n```\n", languageEnd);
    if (languageEnd == std::string::npos || close == std::string::npos) break;
    blocks.push_back({section.substr(open + 4, languageEnd - open - 4),
                      section.substr(languageEnd + 1, close - languageEnd)});
    open = close + 4;
  }
  return blocks;
}

std::string directoryOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    blocks_ =
        blocksOfSection(readFile(kReadme), "## The example service and the command-line client");
    ASSERT_GE(blocks_.size(), 3u) << "the section or its blocks moved";
    // A checkout's build/default/bin, here the programs of this build.
    ASSERT_EQ(mkdir((dir_.path() + "/build").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_.path() + "/build/default").c_str(), 0700), 0);
    ASSERT_EQ(symlink(directoryOf(kCli).c_str(), (dir_.path() + "/build/default/bin").c_str()), 0);
  }

  // Runs a shell block with `set -e`, from the checkout's root.
  Result runShell(const std::string& script) {
    Environment environment;
    environment.set = {{"XDG_RUNTIME_DIR", dir_.path()},
                       {"TMPDIR", dir_.path()},
                       {"MANPAGER", "cat"},
                       {"PAGER", "cat"},
                       {"MANWIDTH", "100"}};
    return run({"/bin/bash", "-e", "-c", "cd '" + dir_.path() + "'\n" + script},
               dir_.path() + "/shell" + std::to_string(++runs_), 90s, environment);
  }

  TempDir dir_;
  std::vector<Block> blocks_;
  int runs_ = 0;
};

TEST_F(ReadmeTest, FirstSessionRunsAsPrinted) {
  ASSERT_EQ(blocks_[0].language, "sh");
  const Result result = runShell(blocks_[0].text);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "setPowerResponse serial=1 first=1 error=0\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "dialResponse serial=3 first=7 error=0\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "\"event\":\"getCurrentCallsResponse\"")) << result.out;
  EXPECT_TRUE(contains(result.out, "hangupCallResponse serial=5 first=1 error=0\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "callRing type=0\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "callStateChanged type=0\n")) << result.out;
  EXPECT_FALSE(contains(result.err, "failed")) << result.err;
}

// The conventions are written once, in the code; the README shows what `help conventions` prints.
TEST_F(ReadmeTest, ConventionsAreWhatHelpPrints) {
  ASSERT_EQ(blocks_[1].language, "text");
  const Result help = run({kCli, "help", "conventions"}, dir_.path() + "/help");
  ASSERT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(blocks_[1].text, help.out);
}

TEST_F(ReadmeTest, CompletionAndManPageCommandsRunAsPrinted) {
  ASSERT_EQ(blocks_[2].language, "sh");
  if (!exists("/usr/bin/man")) GTEST_SKIP() << "no man to show the page";
  const Result result = runShell(blocks_[2].text);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "ztchipsrvsat-cli")) << result.out.substr(0, 200);
}

}  // namespace

namespace {

// A port that nothing listens on just now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The three commands of the TCP section: certificates, a service, a call; with this test's own
// directory for the certificates and a free port in place of 7000.
TEST_F(ReadmeTest, TcpSessionRunsAsPrinted) {
  ASSERT_GE(blocks_.size(), 4u);
  ASSERT_EQ(blocks_[3].language, "sh");
  ASSERT_TRUE(contains(blocks_[3].text, "/tmp/chip-certs"));
  ASSERT_TRUE(contains(blocks_[3].text, "tcp:127.0.0.1:7000"));
  ASSERT_EQ(symlink((std::string(ZTCHIP_SOURCE_DIR) + "/scripts").c_str(),
                    (dir_.path() + "/scripts").c_str()),
            0);
  const int port = freePort();
  ASSERT_NE(port, 0);
  std::string script = replaceAll(blocks_[3].text, "/tmp/chip-certs", dir_.path() + "/certs");
  script = replaceAll(script, "tcp:127.0.0.1:7000", "tcp:127.0.0.1:" + std::to_string(port));
  const Result result = runShell(script + "kill %1\nwait\n");
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "testTtCp result=\"CP self-test passed, echo \\\"hello\\\"\"\n"))
      << result.out;
  EXPECT_TRUE(contains(result.err, "serving at tcp:127.0.0.1:")) << result.err;
}

}  // namespace
