// The command-line client as a user meets it: help for each method, failures in words with a
// hint, JSON for scripts even on usage errors, arguments as JSON, shell completion and the man
// page. Every case runs the real programs as separate processes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "chip_conventions.h"
#include "method_guide.h"
#include "program_runner.h"
#include "service_fixture.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using namespace ztchip_test;
using ztchipsrvsat_definition::MethodRow;

// A linear scan that needs both names to match. The returned pointer leads into kMethods itself,
// so nobody frees it. nullptr means the table has no such row, which the help test below takes as
// "this method has no response".
const MethodRow* findRow(const std::string& interfaceName, const std::string& name) {
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (interfaceName == row.interfaceName && name == row.name) return &row;
  }
  return nullptr;
}

// Splits at whitespace, so runs of blanks leave no empty words and blank text gives an empty
// vector. The help test applies it to a row's parameters, which works because each type there is
// one word without a space inside.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The text with every run of spaces and line breaks as one space: what a wrapped paragraph says.
std::string flat(const std::string& text) {
  std::string out;
  // The space goes in front of every word but the first, so the result has none at either end.
  // Text looked up in it must itself use single spaces and no line breaks.
  for (const std::string& word : words(text)) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The stream is a temporary, so it is flushed and closed when the statement ends. A child process
// started on the next line therefore finds the whole file. Binary mode keeps the bytes as given.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What `help METHOD` must say of a request, built from the method table and the guide rather
// than from the help's own code.
TEST(CliHelp, EveryServiceMethodExplainsItself) {
  TempDir dir;
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    SCOPED_TRACE(row.name);
    const Result help = run({kCli, "help", row.name}, dir.path() + "/help");
    // Both spellings, `help METHOD` and `METHOD --help`, have to print the same text, so the
    // checks below only read the output of the first.
    const Result flag = run({kCli, row.name, "--help"}, dir.path() + "/flag");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(flag.exitCode, 0) << flag.err;
    EXPECT_EQ(flag.out, help.out);

    const auto* guide = ztchip_example::findMethodGuide("IZtChipSrvSat", row.name);
    ASSERT_NE(guide, nullptr);
    const std::vector<std::string> types = words(row.parameters);
    // This has to be an ASSERT: the loop below indexes the guide's parameters by the position of
    // the type in the table, and would read past the end if the guide listed fewer.
    ASSERT_EQ(guide->parameters.size(), types.size());
    // Builds the usage text from two sources, names from the guide and types from the table. A
    // method f with types "int32 String" and guide names a and b gives " f <a:int32> <b:String>".
    // The line break added in the check proves that no further argument follows.
    std::string usage = std::string(" ") + row.name;
    for (size_t i = 0; i < types.size(); ++i) {
      usage += std::string(" <") + guide->parameters[i].name + ":" + types[i] + ">";
    }
    EXPECT_TRUE(contains(help.out, usage + "\n")) << help.out;
    EXPECT_TRUE(contains(help.out, std::string("IZtChipSrvSat.") + row.name + ", code " +
                                       std::to_string(row.code) + ": "))
        << help.out;

    // Requests and responses are paired by name alone: setPower is answered by setPowerResponse. A
    // response that breaks this pattern would be taken as absent, and the help would be expected
    // to say "one-way." without naming it.
    const std::string response = std::string(row.name) + "Response";
    const MethodRow* responseRow = findRow("IZtChipSrvSatCallback", response);
    // There are three kinds of request: two-way, one-way without an answer, and one-way with a
    // response method on the callback interface. The sentence is searched in the flattened text
    // because the help may wrap it anywhere, while the "Response:" line is searched raw and so
    // must start a line and stay unbroken.
    if (!row.oneway) {
      EXPECT_TRUE(contains(flat(help.out), ": two-way")) << help.out;
    } else if (responseRow == nullptr) {
      EXPECT_TRUE(contains(flat(help.out), ": one-way.")) << help.out;
      EXPECT_TRUE(contains(help.out, "No response method")) << help.out;
    } else {
      EXPECT_TRUE(contains(flat(help.out), ": one-way, answered by " + response + ".")) << help.out;
      EXPECT_TRUE(
          contains(help.out, "\nResponse: " + response + " serial= first= error= [reason=]"))
          << help.out;
      const auto* answer =
          ztchip_example::findMethodGuide("IZtChipSrvSatCallback", response.c_str());
      ASSERT_NE(answer, nullptr);
      for (const auto& field : answer->fields) {
        EXPECT_TRUE(contains(help.out, "\n  " + std::string(field.name) + " ")) << field.name;
      }
    }
    // The number and name of an error must open a line with exactly this spacing. Its cause is
    // prose that may wrap, so that is looked up in the flattened text.
    for (const auto& error : guide->errors) {
      const std::string cause = error.cause;
      EXPECT_TRUE(contains(help.out, "\n  " + std::to_string(error.error) + "  " +
                                         ztchip_example::responseErrorName(error.error) + " "))
          << help.out;
      EXPECT_TRUE(contains(flat(help.out), cause)) << cause;
    }
  }
}

TEST(CliHelp, EveryCallbackMethodShowsWhatItsLineHolds) {
  TempDir dir;
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    // Takes every row outside the service interface, so a row of a further callback interface
    // would be checked here too. The guide is therefore looked up under the row's own interface
    // name.
    if (std::string(row.interfaceName) == "IZtChipSrvSat") continue;
    SCOPED_TRACE(row.name);
    const Result help = run({kCli, "help", row.name}, dir.path() + "/help");
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const auto* guide = ztchip_example::findMethodGuide(row.interfaceName, row.name);
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(contains(help.out, std::string(row.interfaceName) + "." + row.name)) << help.out;
    EXPECT_TRUE(contains(help.out, std::string("\nPrinted as: ") + row.name)) << help.out;
    for (const auto& field : guide->fields) {
      EXPECT_TRUE(contains(help.out, "\n  " + std::string(field.name) + " ")) << field.name;
    }
    // Zero means that no filter bit governs the method, as for responses. Otherwise the help has
    // to quote the same number that filterBitOf returns.
    const int32_t bit = ztchip_example::filterBitOf(row.name);
    if (bit != 0) {
      EXPECT_TRUE(
          contains(flat(help.out), "while bit " + std::to_string(bit) + " of the service's "))
          << help.out;
    }
  }
}

// Each indication is under exactly one filter bit, and `help conventions` shows all of them.
TEST(CliHelp, ConventionsNameEveryFilterBitAndError) {
  TempDir dir;
  const Result help = run({kCli, "help", "conventions"}, dir.path() + "/help");
  ASSERT_EQ(help.exitCode, 0) << help.err;
  for (const auto& bit : ztchip_example::kFilterBits) {
    SCOPED_TRACE(bit.name);
    EXPECT_TRUE(contains(help.out, std::to_string(bit.mask) + "  " + bit.name)) << help.out;
    EXPECT_TRUE(contains(flat(help.out), bit.indications)) << help.out;
  }
  for (const auto& error : ztchip_example::kResponseErrors) {
    EXPECT_TRUE(contains(help.out, std::to_string(error.code) + "  " + error.name)) << help.out;
  }
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    // An indication is a callback method without "Response" in its name. The comparison below
    // works in both directions: an indication without a bit fails, and so does a response or a
    // request that has one.
    const bool indication = std::string(row.interfaceName) == "IZtChipSrvSatCallback" &&
                            !contains(row.name, "Response");
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ztchip_example::filterBitOf(row.name) != 0, indication);
  }
  for (const char* builtin : {"listen", "version", "hash", "help"}) {
    SCOPED_TRACE(builtin);
    const Result flag = run({kCli, builtin, "--help"}, dir.path() + "/flag");
    EXPECT_EQ(flag.exitCode, 0) << flag.err;
    // rfind with position 0 can match only at the start, so comparing its result with 0 asks
    // whether the output begins with this text. The same idiom is used further down for JSON, zsh
    // and man page output.
    EXPECT_EQ(flag.out.rfind(std::string("usage: ztchipsrvsat-cli [OPTIONS] ") + builtin, 0), 0u)
        << flag.out;
  }
  const Result unknown = run({kCli, "help", "frobnicate"}, dir.path() + "/unknown");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(contains(unknown.err, "no help for \"frobnicate\"")) << unknown.err;
}

// Usage errors come before connecting (there is no service), with --json as one JSON line too.
TEST(Cli, JsonCoversUsageErrors) {
  TempDir dir;
  // Nothing exists at this path. A client that connected before checking its arguments would end
  // with the connection failure's exit code 1 instead of the 2 expected below.
  const std::string socket = dir.path() + "/none.sock";
  struct Case {
    std::vector<std::string> args;
    std::string description;
  };
  // The descriptions are written as they appear inside a JSON string, so a quote in the message is
  // expected as a backslash and a quote. The cases put the mistake in different places: the
  // command, an option, an option's value, an argument and a help topic.
  const Case cases[] = {
      {{"--json", "dial", "12x", "+1"}, "dial: argument 1 (int32): \\\"12x\\\" is not an int32"},
      {{"--json", "frobnicate"}, "unknown command \\\"frobnicate\\\""},
      {{"--json", "--bogus", "getSatType"}, "unknown option \\\"--bogus\\\""},
      {{"--socket", socket, "--json", "listen", "--count", "0"}, "--count needs a positive number"},
      {{"--json"}, "no command given"},
      {{"--json", "dial", "--args", "{\"first\":1}"}, "\\\"number\\\" is missing"},
      {{"--json", "--completion", "fish"}, "no completion for \\\"fish\\\""},
      {{"--json", "help", "frobnicate"}, "no help for \\\"frobnicate\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::string> args = {kCli, "--socket", socket};
    // The common --socket comes first and the case's words follow. The listen case gives --socket
    // a second time so that --json stands after another option.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = run(args, dir.path() + "/cli");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out.rfind("{\"event\":\"usage\",\"status\":\"error\",\"description\":\"", 0),
              0u)
        << result.out;
    EXPECT_TRUE(contains(result.out, c.description)) << result.out;
    EXPECT_TRUE(contains(result.out, "\"exitCode\":2}\n")) << result.out;
    // Together with the checks of the beginning and the end, a single line means that stdout holds
    // one JSON object and nothing else. The usage text for people still goes to stderr, as the
    // next check shows.
    EXPECT_EQ(lines(result.out).size(), 1u) << result.out;
    EXPECT_TRUE(contains(result.err, "usage: ")) << result.err;
  }
}

// A socket that was bound but never listened on, as a killed service leaves one.
void bindStaleSocket(const std::string& path) {
  // ASSERT in a helper leaves only the helper, not the test that called it, and it needs a
  // function returning void.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed above and at most one byte less than the field is copied, so the path
  // always ends in a null byte.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Closing the descriptor does not remove the name that bind created. The socket file stays
  // behind with nobody accepting on it, which is the state the test needs.
  close(fd);
}

TEST(Cli, ConnectFailuresSayWhatToDo) {
  TempDir dir;
  writeFile(dir.path() + "/plain", "not a socket");
  bindStaleSocket(dir.path() + "/stale.sock");
  // Pads the path to exactly 139 bytes, the number the message must quote. With a directory of 20
  // bytes that is 20, one slash and 118 letters. Linux has room for 108 bytes in sun_path, so no
  // such address can be formed. The directory's own path has to be shorter than 139 bytes, or the
  // unsigned subtraction would wrap.
  const std::string longPath = dir.path() + "/" + std::string(139 - dir.path().size() - 1, 'a');
  struct Case {
    std::string socket;
    std::string status;
    std::string hint;
  };
  // The first three cases share one status and differ only in the hint: nothing at the path, an
  // ordinary file, and a socket without a listener. The last is refused for its length.
  const Case cases[] = {
      {dir.path() + "/none.sock",
       "STATUS_NAME_NOT_FOUND (-2): no such path, or nothing listens there",
       "is ztchipsrvsat-service running"},
      {dir.path() + "/plain", "STATUS_NAME_NOT_FOUND", "is not a socket"},
      {dir.path() + "/stale.sock", "STATUS_NAME_NOT_FOUND", "no service accepts on it"},
      {longPath, "STATUS_BAD_VALUE", "path too long: 139 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    const Result text = run({kCli, "--socket", c.socket, "getSatType"}, dir.path() + "/text");
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(contains(text.err, c.status)) << text.err;
    EXPECT_TRUE(contains(text.err, "hint: ")) << text.err;
    EXPECT_TRUE(contains(text.err, c.hint)) << text.err;
    // The same failure as JSON: the hint becomes a field on stdout and the exit code stays 1.
    const Result json =
        run({kCli, "--socket", c.socket, "--json", "getSatType"}, dir.path() + "/json");
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(contains(json.out, "\"hint\":\"")) << json.out;
    EXPECT_TRUE(contains(json.out, c.hint)) << json.out;
  }
}

TEST(Service, ServeFailuresSayWhatToDo) {
  TempDir dir;
  writeFile(dir.path() + "/plain", "not a socket");
  const std::string longPath = dir.path() + "/" + std::string(139 - dir.path().size() - 1, 'a');
  struct Case {
    std::string socket;
    std::string err;
  };
  // In the last case the parent directory does not exist, so the socket cannot be created there,
  // and the message has to point at the directory.
  const Case cases[] = {
      {longPath, "STATUS_BAD_VALUE: a value the call cannot use (path too long: 139 bytes"},
      {dir.path() + "/plain",
       "STATUS_BAD_VALUE: a value the call cannot use (something that is not a socket is there)"},
      {dir.path() + "/missing/chip.sock", "(does its directory exist?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Result result = run({kService, "--socket", c.socket}, dir.path() + "/service");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "cannot serve at " + c.socket + ": ")) << result.err;
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
  }
  // Refusing is not enough: a service that cleared the path before binding would have deleted a
  // file that is not its own.
  EXPECT_EQ(readFile(dir.path() + "/plain"), "not a socket");  // left alone
}

// Another user reaches a 0600 socket: the hint names its owner, its mode and --mode. As root the
// client runs as nobody; otherwise the owner itself is locked out with mode 0000.
TEST_F(ServiceTest, PermissionDeniedNamesTheOwnerAndTheMode) {
  Environment environment;
  std::string mode = "0600";
  // Root passes permission checks whatever the mode says, so the client has to run as another
  // user. The directory is opened to 0755 for it; otherwise the directory would refuse first and
  // the socket's mode would never matter.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    environment.user = 65534;
  } else {
    // Connecting to a Unix socket on Linux needs write permission on it, and mode 0 takes that
    // from the owner as well.
    ASSERT_EQ(chmod(socket_.c_str(), 0), 0);
    mode = "0000";
  }
  const Result result = cli({"getSatType"}, environment);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "STATUS_PERMISSION_DENIED (-1): permission denied"))
      << result.err;
  EXPECT_TRUE(contains(result.err, "with mode " + mode)) << result.err;
  EXPECT_TRUE(contains(result.err, "--mode 0660")) << result.err;
  if (geteuid() != 0) chmod(socket_.c_str(), 0600);
}

// A directory on the way that is closed to the user: the hint says so, not the socket's mode.
TEST_F(ServiceTest, ClosedDirectoryIsNamedAsTheCause) {
  Environment environment;
  if (geteuid() == 0) {
    environment.user = 65534;  // dir_ is 0700, root's own
  } else {
    // Without search permission on the directory even its owner cannot resolve the socket's path.
    // The socket's own mode is untouched, so the hint must blame the directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0), 0);
  }
  const Result result = cli({"getSatType"}, environment);
  // Restored right after the run and ahead of the checks, because a directory with mode 0 cannot
  // be listed or emptied by its owner when the test cleans up.
  if (geteuid() != 0) chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "STATUS_PERMISSION_DENIED")) << result.err;
  EXPECT_TRUE(contains(result.err, "hint: a directory on the way to " + socket_ + " is closed"))
      << result.err;
}

// A stopped service takes the connection into its backlog but never answers the handshake.
TEST_F(ServiceTest, StoppedServiceTimesOutWithAHint) {
  service_->signal(SIGSTOP);
  // A signal is delivered asynchronously. Without this wait the service might still answer the
  // handshake and the client would succeed.
  ASSERT_TRUE(eventually([&] { return transport_test::isStopped(service_->pid()); }));
  const Result result = cli({"getSatType"});
  // Resumed before the checks, since a stopped process does not act on an ordinary termination
  // request until it continues.
  service_->signal(SIGCONT);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "STATUS_TIMED_OUT (-110): timed out")) << result.err;
  EXPECT_TRUE(contains(result.err,
                       "hint: the service did not complete the handshake: is it "
                       "stopped (kill -CONT resumes it)"))
      << result.err;
}

// A response with an error says why, for this method, and what to do.
TEST_F(ServiceTest, ResponseErrorsSayWhyAndWhatToDo) {
  struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string hint;
  };
  // The steps share one service and their order matters. The dial must come while the radio is
  // still off; setPower then turns it on, so that sendSms gets as far as the missing registration.
  // In configSignalInfo the interval 0 is within range, and 0x30 is 48, above the limit of 31. No
  // call exists for hangupCall because the dial was refused.
  const Step steps[] = {
      {{"dial", "7", "+8613800000000"}, 1, "radio-off): the radio is off; turn it on: setPower"},
      {{"setPower", "1", "1", "0"}, 0, ""},
      {{"sendSms", "2", "hello"},
       1,
       "not-registered): the chip is not registered; register: "
       "requestRegistration"},
      {{"configSignalInfo", "6", "0", "10,20,0x30"},
       1,
       "invalid-argument): intervalSeconds is outside 0-3600 or a threshold outside 0-31; "
       "`ztchipsrvsat-cli help configSignalInfo`"},
      {{"hangupCall", "9"}, 1, "no-such-call): no call has this index"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0]);
    const Result result = cli(step.args);
    EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
    EXPECT_TRUE(contains(result.err, step.hint)) << result.err;
  }
}

// A script asking for N events can tell "N came" from "the time ran out first".
TEST_F(ServiceTest, ListenCountShortfallExitsNonZero) {
  std::unique_ptr<Child> text = startCli({"--timeout", "5", "listen", "--count", "3"});
  std::unique_ptr<Child> json = startCli({"--json", "--timeout", "5", "listen", "--count", "3"});
  // Both listeners must have announced themselves before the event is sent, or one could miss it
  // and report 0 of 3.
  ASSERT_TRUE(eventually([&] {
    return contains(text->err(), "listening at") && contains(json->err(), "listening at");
  }));
  EXPECT_EQ(cli({"bdSendData", "1", "2", "cafe"}).exitCode, 0);

  EXPECT_EQ(text->exitCode(), 1);
  // In text mode stdout carries only the events and the shortfall goes to stderr. In JSON mode the
  // shortfall is a record on stdout, which is why two lines are expected there: the event, then
  // the summary.
  EXPECT_EQ(text->out(), "bdSendData first=1 second=2 data=cafe\n");
  EXPECT_TRUE(contains(text->err(), "listen: 1 of 3 events before the timeout")) << text->err();
  EXPECT_EQ(json->exitCode(), 1);
  const std::vector<std::string> out = lines(json->out());
  ASSERT_EQ(out.size(), 2u) << json->out();
  EXPECT_EQ(out[1], "{\"event\":\"listen\",\"status\":\"timeout\",\"received\":1,\"expected\":3}");

  // Interrupted first: as short, and said so.
  std::unique_ptr<Child> interrupted = startCli({"--json", "listen", "--count", "2"});
  ASSERT_TRUE(eventually([&] { return contains(interrupted->err(), "listening at"); }));
  // Sent only after "listening at" has appeared, so that the client is known to be waiting for
  // events and can report the interrupt with its counts.
  interrupted->signal(SIGINT);
  EXPECT_EQ(interrupted->exitCode(), 1);
  EXPECT_EQ(interrupted->out(),
            "{\"event\":\"listen\",\"status\":\"interrupted\",\"received\":0,\"expected\":2}\n");
  EXPECT_TRUE(contains(interrupted->err(), "listen: 0 of 2 events before the interrupt"))
      << interrupted->err();

  // Enough events: 0, as before.
  std::unique_ptr<Child> enough = startCli({"--timeout", "30", "listen", "--count", "1"});
  ASSERT_TRUE(eventually([&] { return contains(enough->err(), "listening at"); }));
  // Empty data is a valid argument and still counts as an event. One event meets the count, so the
  // listener ends with 0 and does not need its 30 seconds.
  EXPECT_EQ(cli({"bdSendData", "3", "4", ""}).exitCode, 0);
  EXPECT_EQ(enough->exitCode(), 0) << enough->err();
}

// One JSON array or object instead of the words, on the command line or on stdin.
TEST_F(ServiceTest, ArgumentsAsOneJsonValue) {
  // An object gives its values by name, so the keys need not follow the method's parameter order.
  // The blanks and the final line break are part of the test too.
  writeFile(dir_.path() + "/power.json", "{ \"reason\": 0, \"on\": 1, \"first\": 1 }\n");
  Environment fromFile;
  fromFile.stdinPath = dir_.path() + "/power.json";
  struct Step {
    std::vector<std::string> args;
    Environment environment;
    std::string out;
  };
  const Step steps[] = {
      {{"setPower", "--args", "-"}, fromFile, "setPowerResponse serial=1 first=1 error=0\n"},
      {{"testTtCp", "--args", "[\"a\\nb\\t\\u00e9\"]"},
       {},
       "testTtCp result=\"CP self-test passed, echo \\\"a\\x0ab\\x09\xc3\xa9\\\"\"\n"},
      {{"testTtCp", "--", "--help"},
       {},
       "testTtCp result=\"CP self-test passed, echo \\\"--help\\\"\"\n"},
      {{"getRadioState", "--args", "{\"first\":-5}"},
       {},
       "getRadioStateResponse serial=2 first=-5 error=0 radioState=1\n"},
      {{"configSignalInfo", "--args", "[3, 0, [1, 2, 31]]"},
       {},
       "configSignalInfoResponse serial=3 first=3 error=0\n"},
      {{"sendUplinkVoice", "--args", "{\"callIndex\":1,\"voice\":[0,255,16]}"},
       {},
       "sendUplinkVoice status=ok\n"},
      {{"setCallback", "--args", "[null]"}, {}, "setCallback status=ok\n"},
      {{"getSatType", "--args", "[]"}, {}, "getSatType result=1\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0]);
    const Result result = cli(step.args, step.environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, step.out);
  }
}

TEST(Cli, RefusesBadJsonArguments) {
  TempDir dir;
  const std::string socket = dir.path() + "/none.sock";
  // 5 << 20 is 5242880 letters, and with brackets and quotes the file has 5242884 bytes, above the
  // limit of 4194304 that the message names. The JSON is well formed, so only its size can be the
  // reason for refusing it.
  writeFile(dir.path() + "/huge.json", "[\"" + std::string(5 << 20, 'a') + "\"]");
  writeFile(dir.path() + "/empty.json", "");
  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    std::string err;
  };
  // The brackets balance, so this is valid JSON and only the depth of 100 can be refused.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // The cases go from text that is not JSON, through the wrong kind or number of values, to values
  // out of range. Limits are tested one step beyond: 2147483648 is one more than the largest
  // int32, and 256 one more than the largest byte. The "[\"a\nb\"]" case holds a real line break
  // inside the string, unlike the escaped one that the test above accepts.
  const Case cases[] = {
      {{"testTtCp", "--args", "[\"hi\""}, "", "not JSON: expected , or ]"},
      {{"testTtCp", "--args", "[\"hi\"] x"}, "", "not JSON: unexpected text after the value"},
      {{"testTtCp", "--args", "['hi']"}, "", "not JSON"},
      {{"testTtCp", "--args", deep}, "", "nested too deeply"},
      {{"testTtCp", "--args", "[\"\\ud800\"]"}, "", "a high surrogate without its pair"},
      {{"testTtCp", "--args", "[\"a\nb\"]"}, "", "a control character in a string"},
      {{"testTtCp", "--args", "\"hi\""}, "", "--args takes a JSON array or object, not a string"},
      {{"testTtCp", "--args", "[1]"},
       "",
       "argument \"input\" (String): expected a string, got a number"},
      {{"testTtCp", "--args", "[]"}, "", "takes 1 argument, the array has 0"},
      {{"dial", "--args", "{\"first\":1,\"number\":\"1\",\"extra\":2}"},
       "",
       "no argument is called \"extra\"; dial takes first, number"},
      {{"dial", "--args", "{\"first\":1,\"first\":2,\"number\":\"1\"}"},
       "",
       "\"first\" is given twice"},
      {{"dial", "--args", "[1.5,\"1\"]"}, "", "argument \"first\" (int32): expected an integer"},
      {{"dial", "--args", "[2147483648,\"1\"]"}, "", "argument 1 (int32): \"2147483648\" is not"},
      {{"sendUplinkVoice", "--args", "[1,[256]]"}, "", "an array of integers from 0 to 255"},
      {{"configSignalInfo", "--args", "[1,2,[1,\"2\"]]"}, "", "expected an array of integers"},
      {{"setCallback", "--args", "[true]"}, "", "expected \"callback\" or null"},
      {{"dial", "--args"}, "", "--args takes one JSON value or -"},
      {{"dial", "--args", "[1,\"2\"]", "3"}, "", "--args takes one JSON value or -"},
      {{"testTtCp", "--args", "-"}, "huge.json", "longer than 4194304 bytes"},
      {{"testTtCp", "--args", "-"}, "empty.json", "not JSON: expected a value at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = {kCli, "--socket", socket};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Environment environment;
    // An empty name means that the case does not read stdin, and the environment keeps its
    // defaults.
    if (!c.stdinFile.empty()) environment.stdinPath = dir.path() + "/" + c.stdinFile;
    const Result result = run(args, dir.path() + "/cli", 30s, environment);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
    // Without --json a refusal leaves stdout empty, so a script reading it never takes the message
    // for a result.
    EXPECT_EQ(result.out, "");
  }
}

// bash completes the commands, the options, help topics and interface arguments.
TEST(CliCompletion, BashCompletesFromTheMethodTable) {
  TempDir dir;
  if (!exists("/bin/bash")) GTEST_SKIP() << "no bash";
  const Result script = run({kCli, "--completion", "bash"}, dir.path() + "/script");
  ASSERT_EQ(script.exitCode, 0) << script.err;
  writeFile(dir.path() + "/completion.bash", script.out);
  // The function t does what bash does before it calls a completion function: it fills COMP_WORDS
  // and points COMP_CWORD at the last word, the one being completed. For "t ztchipsrvsat-cli
  // getRa" there are two words, so the index is 1. COMPREPLY is cleared first so that no earlier
  // answer remains, and echo joins the answers on one line.
  const std::string driver =
      "source " + dir.path() +
      "/completion.bash\n"
      "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _ztchipsrvsat_cli;\n"
      "      echo \"${COMPREPLY[*]}\"; }\n"
      "t ztchipsrvsat-cli getRa\n"
      "t ztchipsrvsat-cli --socket /tmp/x setC\n"
      "t ztchipsrvsat-cli setCallback ''\n"
      "t ztchipsrvsat-cli help getSignalS\n"
      "t ztchipsrvsat-cli help conv\n"
      "t ztchipsrvsat-cli --js\n"
      "t ztchipsrvsat-cli dial --\n"
      "t ztchipsrvsat-cli listen --c\n"
      "t ztchipsrvsat-cli --completion ''\n"
      "t ztchipsrvsat-cli ''\n"
      "complete -p ztchipsrvsat-cli\n";
  const Result result = run({"/bin/bash", "-c", driver}, dir.path() + "/bash");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> out = lines(result.out);
  // Ten calls of t and one complete -p give a line each, even where nothing completes. The checks
  // below go by position, so a new query in the driver moves the indexes after it.
  ASSERT_EQ(out.size(), 11u) << result.out;
  EXPECT_EQ(out[0], "getRadioState");
  // Here --socket and its value stand before the command, so the script has to step over both to
  // see that a command name is being completed.
  EXPECT_EQ(out[1], "setCallback");
  EXPECT_EQ(out[2], "callback null");
  std::vector<std::string> topics = words(out[3]);  // in the method table's order
  std::sort(topics.begin(), topics.end());
  EXPECT_EQ(topics, (std::vector<std::string>{"getSignalStrength", "getSignalStrengthResponse"}));
  EXPECT_EQ(out[4], "conventions");
  EXPECT_EQ(out[5], "--json");
  EXPECT_EQ(out[6], "--args --help");
  EXPECT_EQ(out[7], "--count");
  EXPECT_EQ(out[8], "bash zsh");
  // Every command: the built-in ones and every method.
  const std::vector<std::string> commands = words(out[9]);
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    EXPECT_NE(std::find(commands.begin(), commands.end(), row.name), commands.end()) << row.name;
  }
  for (const char* builtin : {"listen", "version", "hash", "dump", "help"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), builtin), commands.end()) << builtin;
  }
  // complete -p prints the registration, which shows that sourcing the script is enough to bind
  // the function to the command.
  EXPECT_EQ(out[10], "complete -F _ztchipsrvsat_cli ztchipsrvsat-cli");
}

TEST(CliCompletion, ZshScriptParses) {
  TempDir dir;
  const Result script = run({kCli, "--completion", "zsh"}, dir.path() + "/script");
  ASSERT_EQ(script.exitCode, 0) << script.err;
  // zsh's completion system reads this tag from the first line of the file, so nothing may be
  // printed before it.
  EXPECT_EQ(script.out.rfind("#compdef ztchipsrvsat-cli\n", 0), 0u);
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    EXPECT_TRUE(contains(script.out, std::string("    '") + row.name + ":")) << row.name;
  }
  const std::string zsh = exists("/usr/bin/zsh") ? "/usr/bin/zsh"
                          : exists("/bin/zsh")   ? "/bin/zsh"
                                                 : "";
  // The skip comes after the content checks, so those run on machines without zsh too.
  if (zsh.empty()) GTEST_SKIP() << "no zsh to parse the script";
  writeFile(dir.path() + "/_ztchipsrvsat-cli", script.out);
  // With -n zsh reads the script and checks its syntax without executing it.
  const Result parsed = run({zsh, "-n", dir.path() + "/_ztchipsrvsat-cli"}, dir.path() + "/zsh");
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
}

// The man page holds every method and command, and groff reads it without a warning.
TEST(CliManPage, CoversEveryMethodAndFormatsCleanly) {
  TempDir dir;
  const Result man = run({kCli, "--help-man"}, dir.path() + "/man");
  ASSERT_EQ(man.exitCode, 0) << man.err;
  EXPECT_EQ(man.out.rfind(".TH ZTCHIPSRVSAT\\-CLI 1 ", 0), 0u) << man.out.substr(0, 80);
  for (const MethodRow& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    // A method's entry is a tagged paragraph with the name in bold. The closing \fR right after
    // the name keeps a method from being satisfied by a longer name that starts the same way.
    EXPECT_TRUE(contains(man.out, std::string(".TP\n\\fB") + row.name + "\\fR")) << row.name;
  }
  for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "COMMANDS", "METHODS", "CONVENTIONS",
                              "EXIT STATUS", "EXAMPLES"}) {
    EXPECT_TRUE(contains(man.out, std::string("\n.SH ") + section + "\n")) << section;
  }
  if (!exists("/usr/bin/groff")) GTEST_SKIP() << "no groff to format the page";
  writeFile(dir.path() + "/ztchipsrvsat-cli.1", man.out);
  // -ww turns on all of groff's warnings and -z suppresses the formatted page, so what remains to
  // look at is stderr.
  const Result formatted =
      run({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", dir.path() + "/ztchipsrvsat-cli.1"},
          dir.path() + "/groff");
  EXPECT_EQ(formatted.exitCode, 0) << formatted.err;
  // groff can warn and still exit with 0, so the exit code alone would let a badly marked-up page
  // pass.
  EXPECT_EQ(formatted.err, "");
}

}  // namespace
