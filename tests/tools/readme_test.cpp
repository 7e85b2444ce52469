// Every shell block of the README, run as printed from a fresh checkout's point of view: through
// bash with `set -e`, from a private directory whose build/default/bin is this build's, with a
// runtime directory of its own for the default socket. A block fails when a command fails, when
// a job it started in the background ends with another status than 0, or when it reads as racy:
// a service started in the background whose first client does not wait for it, or a fixed /tmp
// path that two runs at once would share.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "program_runner.h"
#include "service_fixture.h"

namespace {

using namespace ztchip_test;

const std::string kReadme = std::string(ZTCHIP_SOURCE_DIR) + "/README.md";

struct Block {
  std::string section;  // the heading above it, without its #s
  int ordinal;          // 1 for the first block of its language in its section
  std::string language;
  std::string text;
};

// The fenced blocks of the README, in order, with the section each is in.
std::vector<Block> readmeBlocks() {
  std::vector<Block> blocks;
  const std::vector<std::string> all = lines(readFile(kReadme));
  std::string section;
  std::map<std::string, int> ordinals;  // of each language, in the section
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("#", 0) == 0) {
      section = all[i].substr(all[i].find_first_not_of("# "));
      ordinals.clear();
    } else if (all[i].rfind("```", 0) == 0) {
      const std::string language = all[i].substr(3);
      Block block{section, ++ordinals[language], language, ""};
      for (++i; i < all.size() && all[i] != "```"; ++i) block.text += all[i] + "\n";
      blocks.push_back(block);
    }
  }
  return blocks;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Rewrite {
  std::string from;
  std::string to;  // "$PORT": a port that nothing listens on now; "$DIR": the run's directory
};

// What a block needs besides running as printed. A block without a row runs as printed and
// passes when it ends with 0.
struct BlockRow {
  std::string section;
  int ordinal;
  std::string notRunnable;  // why the suite cannot run it; empty: it runs
  std::vector<Rewrite> rewrites;
  std::vector<std::string> out;  // what its stdout holds
  std::string needs;             // a program it runs that may be missing on a machine
};

const std::vector<BlockRow>& blockRows() {
  static const std::vector<BlockRow> rows = {
      {"vendor.zelto.hardware.ztchipsrvsat-V2-ndk",
       1,
       "it sets up the machine (installing packages as root) and builds and runs the whole suite, "
       "of which this test is part",
       {},
       {},
       ""},
      {"The example service and the command-line client",
       1,
       "",
       {},
       {"setPowerResponse serial=1 first=1 error=0\n", "dialResponse serial=3 first=7 error=0\n",
        "\"event\":\"getCurrentCallsResponse\"", "hangupCallResponse serial=5 first=1 error=0\n",
        "callRing type=0\n", "callStateChanged type=0\n"},
       ""},
      {"The example service and the command-line client",
       2,
       "",
       {},
       {"ztchipsrvsat-cli"},
       "/usr/bin/man"},
      // Port 7000 is fixed: another test, or a program of the machine, may hold it.
      {"Across machines: TCP with mutual TLS",
       1,
       "",
       {{"tcp:127.0.0.1:7000", "tcp:127.0.0.1:$PORT"}, {"/tmp/chip-certs", "$DIR/certs"}},
       {"testTtCp result=\"CP self-test passed, echo \\\"hello\\\"\"\n"},
       ""},
      {"Recording traffic", 1, "", {}, {"testTtCp result=", "replay testTtCp(\"hello\") same"}, ""},
  };
  return rows;
}

const BlockRow* rowOf(const Block& block) {
  for (const BlockRow& row : blockRows()) {
    if (row.section == block.section && row.ordinal == block.ordinal) return &row;
  }
  return nullptr;
}

// The sh blocks that the suite runs: all but those whose row says why not.
std::vector<Block> runnableShellBlocks() {
  std::vector<Block> blocks;
  for (const Block& block : readmeBlocks()) {
    const BlockRow* row = rowOf(block);
    if (block.language == "sh" && (row == nullptr || row->notRunnable.empty())) {
      blocks.push_back(block);
    }
  }
  return blocks;
}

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

// The block's commands, one a line: continuations joined, comments dropped.
std::vector<std::string> commands(const std::string& text) {
  std::vector<std::string> result;
  for (std::string line : lines(replaceAll(text, "\\\n", " "))) {
    const size_t comment = line.find(" #");
    if (comment != std::string::npos) line.erase(comment);
    if (line.find_first_not_of(' ') != std::string::npos) result.push_back(line);
  }
  return result;
}

// A block that starts the service in the background and then calls it before it can listen
// passes only where the machine is quick: its first client must wait (--wait).
std::string raceOf(const std::string& text) {
  bool serviceStarting = false;
  const std::regex offline(
      "ztchipsrvsat-cli( [^ ]+)* (help|--help|--version|--completion|--help-man|decode)( |$)");
  for (const std::string& command : commands(text)) {
    if (contains(command, "ztchipsrvsat-service") && command.back() == '&') {
      serviceStarting = true;
    } else if (serviceStarting && contains(command, "ztchipsrvsat-cli") &&
               !std::regex_search(command, offline)) {
      if (!contains(command, "--wait")) {
        return "the first call after starting the service does not wait for it: " + command;
      }
      serviceStarting = false;
    }
  }
  return "";
}

// Each job started with `&` is noted, and on exit (also by `set -e`) stopped and waited for:
// the block fails when one ended with another status than 0, and leaves nothing running.
std::string withJobsChecked(const std::string& text) {
  const std::string prologue =
      "__jobs=()\n"
      "__end() {\n"
      "  local status=$? pid\n"
      "  trap - EXIT\n"
      "  for pid in \"${__jobs[@]}\"; do\n"
      "    kill -TERM \"$pid\" 2>/dev/null || true\n"
      "    wait \"$pid\" || { echo \"README block: background job $pid ended with $?\" >&2;\n"
      "                     [ $status -ne 0 ] || status=1; }\n"
      "  done\n"
      "  exit $status\n"
      "}\n"
      "trap __end EXIT\n"
      // A bare `wait` would make bash forget the statuses; waiting for each job keeps them.
      "wait() {\n"
      "  if (($#)); then builtin wait \"$@\"; return; fi\n"
      "  local pid; for pid in \"${__jobs[@]}\"; do builtin wait \"$pid\" || true; done\n"
      "}\n";
  // A block that runs to its end calls __end itself: by then `exit` (and bash -c's running of a
  // last command in its own place) would have lost the jobs' statuses. The trap is for `set -e`.
  return prologue +
         std::regex_replace(text, std::regex("([^&])&([ \t]*(#[^\n]*)?)\n"),
                            "$1& __jobs+=($!);$2\n") +
         "__end\n";
}

class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // A checkout's build/default/bin, here the programs of this build; its scripts.
    ASSERT_EQ(mkdir((dir_.path() + "/build").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_.path() + "/build/default").c_str(), 0700), 0);
    ASSERT_EQ(symlink(kCli.substr(0, kCli.rfind('/')).c_str(),
                      (dir_.path() + "/build/default/bin").c_str()),
              0);
    ASSERT_EQ(symlink((std::string(ZTCHIP_SOURCE_DIR) + "/scripts").c_str(),
                      (dir_.path() + "/scripts").c_str()),
              0);
  }

  // Runs a shell block with `set -e`, from the checkout's root.
  Result runShell(const std::string& script) {
    Environment environment;
    environment.set = {{"XDG_RUNTIME_DIR", dir_.path()},
                       {"TMPDIR", dir_.path()},
                       {"MANPAGER", "cat"},
                       {"PAGER", "cat"},
                       {"MANWIDTH", "100"}};
    environment.unset = {"BINDER_HOST_RECORD", "BINDER_HOST_RECORD_SOCKET"};
    return run({"/bin/bash", "-e", "-c", "cd '" + dir_.path() + "'\n" + script},
               dir_.path() + "/shell", 90s, environment);
  }

  TempDir dir_;
};

// For gtest's messages: which block a test runs.
void PrintTo(const Block& block, std::ostream* out) {
  *out << "block " << block.ordinal << " of \"" << block.section << "\"";
}

class ShellBlockTest : public ReadmeTest, public ::testing::WithParamInterface<Block> {};

TEST_P(ShellBlockTest, RunsAsPrinted) {
  const Block& block = GetParam();
  const BlockRow* row = rowOf(block);
  if (row != nullptr && !row->needs.empty() && !exists(row->needs)) {
    GTEST_SKIP() << "no " << row->needs << ": scripts/install-deps.sh installs it";
  }
  std::string script = block.text;
  for (const Rewrite& rewrite : row != nullptr ? row->rewrites : std::vector<Rewrite>{}) {
    ASSERT_TRUE(contains(script, rewrite.from)) << "the block no longer holds " << rewrite.from;
    std::string to = replaceAll(rewrite.to, "$DIR", dir_.path());
    to = replaceAll(to, "$PORT", std::to_string(freePort()));
    script = replaceAll(script, rewrite.from, to);
  }
  std::string printed = block.text;
  for (const Rewrite& rewrite : row != nullptr ? row->rewrites : std::vector<Rewrite>{}) {
    printed = replaceAll(printed, rewrite.from, "");
  }
  EXPECT_FALSE(contains(printed, "/tmp/"))
      << "a fixed path below /tmp, which two runs at once share: a path below build/ is the "
         "checkout's own\n"
      << block.text;
  EXPECT_EQ(raceOf(block.text), "");

  const Result result = runShell(withJobsChecked(script));
  EXPECT_EQ(result.exitCode, 0) << block.text << "stdout:\n"
                                << result.out << "stderr:\n"
                                << result.err;
  for (const std::string& part : row != nullptr ? row->out : std::vector<std::string>{}) {
    EXPECT_TRUE(contains(result.out, part)) << part << "\nin:\n" << result.out;
  }
  EXPECT_FALSE(contains(result.err, "failed")) << result.err;
}

std::string testName(const ::testing::TestParamInfo<Block>& info) {
  std::string name;
  for (char c : info.param.section + " " + std::to_string(info.param.ordinal)) {
    const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (word) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Readme, ShellBlockTest, ::testing::ValuesIn(runnableShellBlocks()),
                         testName);

// Every row names a block that is there: a block the suite does not run is one it knows of.
TEST(ReadmeChecks, EveryRowIsABlockOfTheReadme) {
  const std::vector<Block> blocks = readmeBlocks();
  for (const BlockRow& row : blockRows()) {
    const bool there = std::any_of(blocks.begin(), blocks.end(), [&](const Block& block) {
      return block.language == "sh" && rowOf(block) == &row;
    });
    EXPECT_TRUE(there) << "no sh block " << row.ordinal << " in \"" << row.section << "\"";
  }
}

// The checks that make a block fail, on blocks made to fail them.
TEST(ReadmeChecks, CatchWhatWouldFailAsPrinted) {
  EXPECT_NE(raceOf("build/default/bin/ztchipsrvsat-service &\n"
                   "build/default/bin/ztchipsrvsat-cli help dial\n"
                   "build/default/bin/ztchipsrvsat-cli setPower 1 1 0\n"),
            "");
  EXPECT_EQ(raceOf("A=1 \\\n  build/default/bin/ztchipsrvsat-service &  # comment\n"
                   "build/default/bin/ztchipsrvsat-cli --wait 10 testTtCp hi\n"
                   "build/default/bin/ztchipsrvsat-cli testTtCp again\n"),
            "");
  TempDir dir;
  const auto shell = [&](const std::string& text) {
    return run({"/bin/bash", "-e", "-c", "cd '" + dir.path() + "'\n" + withJobsChecked(text)},
               dir.path() + "/shell");
  };
  EXPECT_EQ(shell("sh -c 'exit 3' &   # a job that fails\nsleep 0.2\n").exitCode, 1);
  // A job still running at the end is stopped, as a service is, and must then end with 0.
  const std::string service =
      "rm -f ready; sh -c 'trap \"exit 0\" TERM; touch ready; while :; do sleep 0.05; done' &\n"
      "while [ ! -e ready ]; do sleep 0.01; done\n";
  EXPECT_EQ(shell(service + "true\n").exitCode, 0);
  EXPECT_EQ(shell("sleep 60 &\ntrue\n").exitCode, 1);
  EXPECT_EQ(shell(service + "false\ntrue\n").exitCode, 1);
}

// The conventions are written once, in the code; the README shows what `help conventions` prints.
TEST_F(ReadmeTest, ConventionsAreWhatHelpPrints) {
  for (const Block& block : readmeBlocks()) {
    if (block.language != "text" ||
        block.section != "The example service and the command-line client") {
      continue;
    }
    const Result help = run({kCli, "help", "conventions"}, dir_.path() + "/help");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(block.text, help.out);
    return;
  }
  FAIL() << "the README's conventions block moved";
}

}  // namespace
