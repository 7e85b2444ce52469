// What the CLI makes of odd and hostile input, run as a user runs it: a huge argument is refused
// with a bounded echo, text that is not UTF-8 never leaves the process, and a mistyped command
// gets the name it most likely meant. All of these are usage errors, found before connecting
// (nothing listens at the socket), so each exits with 2.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

using namespace ztchip_test;

const std::string kCli = ZTCHIP_CLI_PROGRAM;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string file = dir_.path() + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  Result cli(const std::vector<std::string>& args, const std::string& stdinFile = "") {
    std::vector<std::string> argv = {kCli, "--socket", dir_.path() + "/none.sock"};
    argv.insert(argv.end(), args.begin(), args.end());
    Environment environment;
    environment.stdinPath = stdinFile;
    return run(argv, dir_.path() + "/cli" + std::to_string(++runs_), 30s, environment);
  }

  TempDir dir_;
  int runs_ = 0;
};

// A value as long as the command line takes (128 KiB per argument on Linux), or longer on stdin,
// is named by its first bytes and its length: stderr stays short, with or without --json.
TEST_F(CliInputTest, HugeInputIsEchoedBounded) {
  const std::string digits(100000, '7');
  const std::string million(1000000, '7');
  const std::string millionJson = write("million.json", "[" + million + ",\"+1\"]");
  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    std::string err;
  };
  const std::string head = "\"" + std::string(40, '7') + "\"";
  const Case cases[] = {
      {{"dial", digits, "+1"}, "", "argument 1 (int32): " + head + "... (100000 bytes) is not"},
      {{"dial", "--args", "-"}, millionJson, "argument 1 (int32): " + head + "... (1000000 bytes)"},
      {{digits}, "", "unknown command " + head + "... (100000 bytes)"},
      {{"--" + digits, "getSatType"}, "", "... (100002 bytes)"},
      {{"--timeout", digits, "getSatType"}, "", "--timeout " + head + "... (100000 bytes) is not"},
      {{"--server-user", digits, "getSatType"}, "", "--server-user " + head + "... (100000 bytes)"},
      {{"help", digits}, "", "no help for " + head + "... (100000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    for (const bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      const Result result = cli(args, c.stdinFile);
      EXPECT_EQ(result.exitCode, 2) << result.err.substr(0, 300);
      EXPECT_TRUE(contains(result.err, c.err)) << result.err.substr(0, 300);
      EXPECT_LT(result.err.size(), 1024u);
      EXPECT_LT(result.out.size(), 1024u);
    }
  }
}

// Bytes that are not UTF-8 in a String argument, on the command line or in --args JSON, are
// refused with where they are; they are never sent.
TEST_F(CliInputTest, TextThatIsNotUtf8IsRefused) {
  const std::string latin1 = "caf\xe9";
  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    std::string err;
  };
  const Case cases[] = {
      {{"dial", "1", latin1}, "", "dial: argument 2 (String): invalid UTF-8 at byte 3 of 4"},
      {{"testChipSat", "sms", "\xc0\xaf", ""}, "", "argument 2 (String): invalid UTF-8 at byte 0"},
      {{"dial", "--args", "[1,\"" + latin1 + "\"]"}, "", "dial: not JSON: invalid UTF-8 at byte 7"},
      {{"sendSms", "--args", "-"},
       write("sms.json", "{\"first\":1,\"text\":\"a\xed\xa0\x80\"}"),
       "sendSms: not JSON: invalid UTF-8 at byte 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result result = cli(c.args, c.stdinFile);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
    EXPECT_TRUE(contains(result.err, "usage: ztchipsrvsat-cli [OPTIONS] " + c.args[0] + " <"))
        << result.err;
  }
}

TEST_F(CliInputTest, AMistypedCommandGetsWhatItMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"dail", "7", "+1"}, "unknown command \"dail\"; did you mean dial?"},
      {{"--json", "lisetn"}, "unknown command \"lisetn\"; did you mean listen?"},
      {{"getsattype"}, "unknown command \"getsattype\"; did you mean getSatType?"},
      {{"help", "rpelay"},
       "no help for \"rpelay\": a method, a command or \"conventions\" has one; "
       "did you mean replay?"},
      {{"frobnicate"}, "unknown command \"frobnicate\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result result = cli(c.args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
  }
  const Result json = cli({"--json", "dail"});
  EXPECT_TRUE(
      contains(json.out, "\"description\":\"unknown command \\\"dail\\\"; did you mean dial?\""))
      << json.out;
}

}  // namespace
