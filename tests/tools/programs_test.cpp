// The service, the command-line client and the demo, run as separate processes the way a user
// runs them. Every test has its own socket in a fresh directory.

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_runner.h"
#include "service_fixture.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using namespace ztchip_test;

// One session by hand, in order: the serials count up across clients and the state (radio on)
// outlives the client that set it.
TEST_F(ServiceTest, CliSessionByHand) {
  struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // the whole of stdout
    std::string err;  // a part of stderr
  };
  const std::string hash = aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceHash;
  const Step steps[] = {
      // One-way requests, answered through the callback the client registers first.
      {{"setPower", "1", "1", "0"}, 0, "setPowerResponse serial=1 first=1 error=0\n", ""},
      {{"getRadioState", "5"},
       0,
       "getRadioStateResponse serial=2 first=5 error=0 radioState=1\n",
       ""},
      // Two-way calls with a result, and without one.
      {{"testTtCp", "hi"}, 0, "testTtCp result=\"CP self-test passed, echo \\\"hi\\\"\"\n", ""},
      {{"getSatType"}, 0, "getSatType result=1\n", ""},
      {{"setCallback", "null"}, 0, "setCallback status=ok\n", ""},
      // One-way without a response method: only the transport's word.
      {{"sendUplinkVoice", "1", "00ff"}, 0, "sendUplinkVoice status=ok\n", ""},
      // Failures: in a response, as a service-specific error, as an exception.
      {{"hangupCall", "9"},
       1,
       "hangupCallResponse serial=3 first=9 error=4 reason=\"no-such-call\"\n",
       ""},
      {{"sendAtMsg", "AT+BOGUS"},
       1,
       "",
       "sendAtMsg failed: service-specific error 5 (not-supported): unknown AT command AT+BOGUS"},
      {{"sendAtMsg", ""}, 1, "", "sendAtMsg failed: exception EX_ILLEGAL_ARGUMENT (-3)"},
      // What the service reports about itself.
      {{"version"}, 0, "version result=2 client=2\n", ""},
      {{"hash"}, 0, "hash result=\"" + hash + "\" client=\"" + hash + "\"\n", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0]);
    const Result result = cli(step.args);
    EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
    EXPECT_EQ(result.out, step.out);
    EXPECT_TRUE(contains(result.err, step.err)) << result.err;
  }
  const Result dump = cli({"dump"});
  EXPECT_EQ(dump.exitCode, 0);
  EXPECT_TRUE(contains(dump.out, "radio: on\n")) << dump.out;
  EXPECT_TRUE(contains(dump.out, "requests answered: 3\n")) << dump.out;
}

// The client reads the dump through a pipe of its own: whoever reads its stdout, or stops
// reading, never touches the service.
TEST_F(ServiceTest, DumpIntoAPipelineThatEndsEarlyLeavesTheServiceRunning) {
  const std::string command = "'" + kCli + "' --socket '" + socket_ + "' dump";
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Result piped = run({"/bin/sh", "-c", command + " | true"}, output("pipeline"));
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(service_->running()) << service_->err();
  }
  const Result piped = run({"/bin/sh", "-c", command + " | head -c 10"}, output("pipeline"));
  EXPECT_EQ(piped.out, "ztchipsrvs");
  const Result dump = cli({"dump"});
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_TRUE(contains(dump.out, "radio: off\n")) << dump.out;
}

TEST_F(ServiceTest, JsonLinesForScripts) {
  // The radio is off: the response carries an error, so the exit status is 1.
  Result result = cli({"--json", "getSignalStrength", "3"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "{\"event\":\"getSignalStrengthResponse\",\"serial\":1,\"first\":3,\"error\":2,"
            "\"reason\":\"radio-off\",\"strength\":0,\"quality\":0}\n");

  result = cli({"--json", "sendAtMsg", "AT+X"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "{\"event\":\"sendAtMsg\",\"status\":\"error\",\"description\":\"service-specific "
            "error 5 (not-supported): unknown AT command AT+X\",\"exception\":"
            "\"EX_SERVICE_SPECIFIC\",\"serviceSpecificError\":5}\n");

  result = cli({"--json", "dump"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(lines(result.out).size(), 1u) << result.out;
  EXPECT_TRUE(contains(result.out, "\"text\":\"ztchipsrvsat example service\\nradio: off\\n"))
      << result.out;
}

// `listen` hears what other clients cause: responses to their requests, indications, BD data.
TEST_F(ServiceTest, ListenPrintsEveryEventAsItArrives) {
  std::unique_ptr<Child> listener = startCli({"--timeout", "30", "listen", "--count", "5"});
  ASSERT_TRUE(eventually([&] { return contains(listener->err(), "listening at"); }))
      << listener->err();

  const auto heard = [&](const std::string& line) {
    return eventually([&] { return contains(listener->out(), line + "\n"); });
  };
  EXPECT_EQ(cli({"setPower", "1", "1", "0"}).exitCode, 0);
  EXPECT_TRUE(heard("setPowerResponse serial=1 first=1 error=0"));
  EXPECT_TRUE(heard("radioStateChanged type=0 radioState=1"));
  EXPECT_EQ(cli({"bdSendData", "-1", "2", "cafe"}).exitCode, 0);
  EXPECT_TRUE(heard("bdSendData first=-1 second=2 data=cafe"));
  EXPECT_EQ(cli({"bdEphSendData", "3", "4", ""}).exitCode, 0);
  EXPECT_TRUE(heard("bdEphSendData first=3 second=4 data="));
  EXPECT_EQ(cli({"testChipSat", "signal", "20", ""}).exitCode, 0);
  EXPECT_TRUE(heard("currentSignalStrength type=0 strength=20 quality=0"));

  // Five events, so it ends by itself.
  EXPECT_EQ(listener->exitCode(), 0) << listener->err();
  EXPECT_EQ(lines(listener->out()).size(), 5u) << listener->out();
}

// The filter holds back indications, never responses; configSignalInfo starts periodic reports.
TEST_F(ServiceTest, IndicationsFollowTheFilterAndTheReportInterval) {
  std::unique_ptr<Child> listener = startCli({"--timeout", "30", "listen"});
  ASSERT_TRUE(eventually([&] { return contains(listener->err(), "listening at"); }));
  const auto heard = [&](const std::string& part) {
    return eventually([&] { return contains(listener->out(), part); });
  };
  EXPECT_EQ(cli({"setPower", "1", "1", "0"}).exitCode, 0);
  EXPECT_TRUE(heard("radioStateChanged type=0 radioState=1\n"));

  EXPECT_EQ(cli({"setIndicationFilter", "2", "2"}).exitCode, 0);  // signal reports only
  EXPECT_EQ(cli({"setPower", "3", "0", "0"}).exitCode, 0);
  EXPECT_EQ(cli({"setPower", "4", "1", "0"}).exitCode, 0);
  EXPECT_TRUE(heard("setPowerResponse serial=4 first=4 error=0\n"));
  EXPECT_EQ(cli({"configSignalInfo", "5", "1", ""}).exitCode, 0);
  EXPECT_TRUE(heard("currentSignalStrength type=0 strength="));

  const std::string out = listener->out();
  const std::string afterFilter = out.substr(out.find("setIndicationFilterResponse"));
  EXPECT_FALSE(contains(afterFilter, "radioStateChanged")) << out;
  EXPECT_EQ(cli({"setIndicationFilter", "6", "16"}).exitCode, 1);  // no such kind
}

// Clients at once, each waiting for its own answer among everyone's (all clients hear all
// responses): the echo of the first argument tells them apart.
TEST_F(ServiceTest, ManyClientsAtOnceEachGetTheirAnswer) {
  std::vector<std::unique_ptr<Child>> clients;
  for (int i = 0; i < 8; ++i)
    clients.push_back(startCli({"getRadioState", std::to_string(100 + i)}));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clients[i]->exitCode(), 0) << clients[i]->err();
    EXPECT_TRUE(contains(clients[i]->out(), " first=" + std::to_string(100 + i) + " error=0"))
        << clients[i]->out();
    EXPECT_EQ(lines(clients[i]->out()).size(), 1u);
  }
}

// A client that dies without unregistering: its death notice drops its callbacks, and the
// service goes on serving.
TEST_F(ServiceTest, DropsTheCallbacksOfADeadClient) {
  std::unique_ptr<Child> listener = startCli({"--timeout", "60", "listen"});
  ASSERT_TRUE(eventually([&] { return contains(listener->err(), "listening at"); }));
  EXPECT_TRUE(contains(cli({"dump"}).out, "clients: 1\n"));

  listener->signal(SIGKILL);
  listener->wait();
  EXPECT_TRUE(eventually([&] { return contains(cli({"dump"}).out, "clients: 0\n"); }));
  EXPECT_TRUE(contains(service_->err(), "gone (death notice); its callbacks are dropped"))
      << service_->err();
  EXPECT_EQ(cli({"getSatType"}).exitCode, 0);
}

// --timeout bounds connecting and every call: a stopped service holds the client no longer
// than the timeout, and the client says it timed out. Each case is a fresh connect.
TEST_F(ServiceTest, TimeoutBoundsEveryCallToAStoppedService) {
  ASSERT_EQ(cli({"getSatType"}).exitCode, 0);
  service_->signal(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return transport_test::isStopped(service_->pid()); }));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--timeout", "2", "getSatType"},
        std::vector<std::string>{"--timeout", "1", "testTtCp", "ping"}}) {
    SCOPED_TRACE(args[2]);
    const auto start = std::chrono::steady_clock::now();
    const Result result = cli(args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "timed out")) << result.err;
  }
  service_->signal(SIGCONT);
  EXPECT_EQ(cli({"getSatType"}).exitCode, 0);
}

TEST_F(ServiceTest, ListenStopsOnInterrupt) {
  std::unique_ptr<Child> listener = startCli({"listen"});
  ASSERT_TRUE(eventually([&] { return contains(listener->err(), "listening at"); }));
  listener->signal(SIGINT);
  EXPECT_EQ(listener->exitCode(), 0) << listener->err();
  EXPECT_TRUE(eventually([&] { return contains(cli({"dump"}).out, "clients: 0\n"); }));
}

TEST_F(ServiceTest, ListenEndsWhenTheServiceGoes) {
  std::unique_ptr<Child> listener = startCli({"listen"});
  ASSERT_TRUE(eventually([&] { return contains(listener->err(), "listening at"); }));
  service_->signal(SIGTERM);
  EXPECT_EQ(service_->exitCode(), 0) << service_->err();  // clients still connected
  EXPECT_EQ(listener->exitCode(), 1);
  EXPECT_TRUE(contains(listener->err(), "STATUS_DEAD_OBJECT")) << listener->err();
}

TEST_F(ServiceTest, SecondServiceOnTheSameSocketIsRefused) {
  const Result second = run({kService, "--socket", socket_}, output("second"));
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(contains(second.err, "STATUS_ALREADY_EXISTS")) << second.err;
  EXPECT_EQ(cli({"getSatType"}).exitCode, 0);  // the first one is untouched
}

// The usage errors are found before connecting (the socket here has no service), so each exits
// with 2 and says what is wrong.
TEST(Cli, RefusesBadArgumentsWithAUsageMessage) {
  TempDir dir;
  const std::string socket = dir.path() + "/none.sock";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"dial", "12x", "+1"}, "argument 1 (int32): \"12x\" is not an int32"},
      {{"dial", "2147483648", "+1"}, "argument 1 (int32)"},
      {{"dial", "1"}, "takes 2 arguments, got 1"},
      {{"getSatType", "1"}, "takes 0 arguments, got 1"},
      {{"sendUplinkVoice", "1", "abc"}, "argument 2 (byte[]): \"abc\" is not an even number"},
      {{"configSignalInfo", "1", "2", "1,,3"}, "argument 3 (int[])"},
      {{"setGpsInfo", "nan", "1"}, "argument 1 (double)"},
      {{"setCallback", "maybe"}, "is not callback or null"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"--timeout", "-1", "getSatType"}, "--timeout \"-1\""},
      {{"--bogus", "getSatType"}, "unknown option"},
      {{"listen", "--count", "0"}, "--count needs a positive number"},
      {{}, "no command given"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kCli, "--socket", socket};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.err);
    const Result result = run(args, dir.path() + "/cli");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
    EXPECT_TRUE(contains(result.err, "usage: ")) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(Cli, NoServiceIsATransportError) {
  TempDir dir;
  const Result result =
      run({kCli, "--socket", dir.path() + "/none.sock", "getSatType"}, dir.path() + "/cli");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(contains(result.err, "transport error STATUS_NAME_NOT_FOUND (-2)")) << result.err;
}

// --wait: a client started before its service takes it once it accepts; when none comes, the
// client gives up after the wait with the failure it would have had at once.
TEST(Cli, WaitTakesAServiceThatComesUpLater) {
  TempDir dir;
  const std::string socket = dir.path() + "/late.sock";
  Child client({kCli, "--socket", socket, "--wait", "60", "testTtCp", "hello"},
               dir.path() + "/cli");
  std::this_thread::sleep_for(300ms);  // nothing listens yet: without --wait it would be over
  EXPECT_TRUE(client.running()) << client.err();
  Child service({kService, "--socket", socket}, dir.path() + "/service");
  EXPECT_EQ(client.exitCode(), 0) << client.err();
  EXPECT_TRUE(contains(client.out(), "testTtCp result=")) << client.out();
  service.signal(SIGTERM);
  EXPECT_EQ(service.exitCode(), 0) << service.err();

  const Result gaveUp =
      run({kCli, "--socket", dir.path() + "/none.sock", "--wait", "0.2", "getSatType"},
          dir.path() + "/cli-none");
  EXPECT_EQ(gaveUp.exitCode, 1);
  EXPECT_TRUE(contains(gaveUp.err, "transport error STATUS_NAME_NOT_FOUND (-2)")) << gaveUp.err;
}

TEST(Cli, HelpListsEveryMethodWithItsArguments) {
  TempDir dir;
  const Result result = run({kCli, "--help"}, dir.path() + "/cli");
  EXPECT_EQ(result.exitCode, 0);
  for (const auto& row : ztchipsrvsat_definition::kMethods) {
    if (std::string(row.interfaceName) != "IZtChipSrvSat") continue;
    std::string usage = std::string(" ") + row.name + " ";
    std::istringstream types(row.parameters);
    for (std::string type; types >> type;) usage += "<" + type + "> ";
    usage.pop_back();
    SCOPED_TRACE(usage);
    EXPECT_TRUE(contains(result.out, usage));
  }
}

TEST(Service, StopsCleanlyOnSignalsAndRemovesItsSocket) {
  struct Case {
    int signal;
    std::vector<std::string> extraArgs;
    mode_t mode;
  };
  const Case cases[] = {
      {SIGTERM, {}, 0600},
      {SIGINT, {"--mode", "0660"}, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    TempDir dir;
    const std::string socket = dir.path() + "/chip.sock";
    std::vector<std::string> args = {kService, "--socket", socket, "--quiet"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    Child service(args, dir.path() + "/service");
    ASSERT_TRUE(eventually([&] { return contains(service.err(), "serving at"); })) << service.err();
    struct stat info;
    ASSERT_EQ(lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, c.mode);

    service.signal(c.signal);
    EXPECT_EQ(service.exitCode(), 0) << service.err();
    EXPECT_FALSE(exists(socket));
    EXPECT_TRUE(contains(service.err(), "stopped")) << service.err();
  }
}

TEST(Service, RefusesBadArguments) {
  TempDir dir;
  for (const char* mode : {"0999", "0400", "", "12345", "rw"}) {
    SCOPED_TRACE(mode);
    const Result result =
        run({kService, "--socket", dir.path() + "/s", "--mode", mode}, dir.path() + "/service");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, "usage: ")) << result.err;
  }
  EXPECT_EQ(run({kService, "--frobnicate"}, dir.path() + "/service").exitCode, 2);
}

// Both programs find each other without --socket: under $XDG_RUNTIME_DIR, else in $TMPDIR.
TEST(Service, ClientAndServiceAgreeOnTheDefaultSocket) {
  struct Case {
    const char* variable;
    std::string fileName;
  };
  const Case cases[] = {
      {"XDG_RUNTIME_DIR", "ztchipsrvsat.sock"},
      {"TMPDIR", "ztchipsrvsat-" + std::to_string(geteuid()) + "/ztchipsrvsat.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    TempDir dir;
    Environment environment;
    environment.set = {{c.variable, dir.path()}};
    if (std::string(c.variable) == "TMPDIR") environment.unset = {"XDG_RUNTIME_DIR"};
    Child service({kService}, dir.path() + "/service", environment);
    ASSERT_TRUE(eventually([&] { return contains(service.err(), "serving at"); })) << service.err();
    EXPECT_TRUE(exists(dir.path() + "/" + c.fileName));
    if (std::string(c.variable) == "TMPDIR") {
      struct stat info {};
      ASSERT_EQ(lstat((dir.path() + "/ztchipsrvsat-" + std::to_string(geteuid())).c_str(), &info),
                0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);  // made private to this user
    }
    const Result result = run({kCli, "getSatType"}, dir.path() + "/cli", 30s, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    service.signal(SIGTERM);
    EXPECT_EQ(service.exitCode(), 0);
  }
}

// Without $XDG_RUNTIME_DIR the default socket lives in a per-user directory, which both
// programs refuse unless it is this user's own and closed to others: someone who made it first
// could otherwise take the service's place.
struct UntrustedDirectory {
  const char* name;
  std::function<void(const std::string& tmp, const std::string& directory)> make;
  const char* reason;
};

void expectBothProgramsRefuse(const UntrustedDirectory& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  const std::string tmp = dir.path() + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const std::string directory = tmp + "/ztchipsrvsat-" + std::to_string(geteuid());
  c.make(tmp, directory);
  Environment environment;
  environment.set = {{"TMPDIR", tmp}};
  environment.unset = {"XDG_RUNTIME_DIR"};
  const Result service = run({kService}, dir.path() + "/service", 30s, environment);
  EXPECT_EQ(service.exitCode, 1) << service.err;
  EXPECT_TRUE(contains(service.err, "refusing " + directory)) << service.err;
  EXPECT_TRUE(contains(service.err, c.reason)) << service.err;
  const Result client = run({kCli, "getSatType"}, dir.path() + "/cli", 30s, environment);
  EXPECT_EQ(client.exitCode, 1) << client.err;
  EXPECT_TRUE(contains(client.err, c.reason)) << client.err;
}

TEST(Service, RefusesADefaultDirectoryItCannotTrust) {
  const UntrustedDirectory cases[] = {
      {"others may write to it",
       [](const std::string&, const std::string& directory) {
         ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
         ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
       },
       "others may write to it (mode 0777)"},
      {"a symbolic link to a directory elsewhere",
       [](const std::string& tmp, const std::string& directory) {
         ASSERT_EQ(mkdir((tmp + "/elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(symlink((tmp + "/elsewhere").c_str(), directory.c_str()), 0);
       },
       "not a directory but a symbolic link"},
      {"in a parent where others may replace it",
       [](const std::string& tmp, const std::string& directory) {
         ASSERT_EQ(chmod(tmp.c_str(), 0777), 0);
         ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
       },
       "no sticky bit"},
  };
  for (const UntrustedDirectory& c : cases) expectBothProgramsRefuse(c);
}

TEST(Service, RefusesADefaultDirectoryThatAnotherUserMadeFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "making a directory another user's needs root";
  expectBothProgramsRefuse({"another user's",
                            [](const std::string&, const std::string& directory) {
                              ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
                              ASSERT_EQ(chown(directory.c_str(), 65534, 65534), 0);
                            },
                            "belongs to "});
}

// The client checks who listens before it sends anything: by default the service must run as the
// client's own user or root; --server-user names another.
TEST(Cli, RefusesAServiceOfAnotherUserUnlessNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "running the service as another user needs root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  const std::string theirs = dir.path() + "/theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const std::string socket = theirs + "/chip.sock";
  Environment asNobody;
  asNobody.user = 65534;
  Child service({kService, "--socket", socket}, dir.path() + "/service", asNobody);
  ASSERT_TRUE(eventually([&] { return contains(service.err(), "serving at"); })) << service.err();

  const Result refused = run({kCli, "--socket", socket, "getSatType"}, dir.path() + "/cli");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(contains(refused.err, "refusing the service at " + socket + ": it runs as "))
      << refused.err;
  EXPECT_TRUE(contains(refused.err, "(uid 65534), not as root (uid 0)")) << refused.err;
  for (const char* user : {"65534", "nobody"}) {
    SCOPED_TRACE(user);
    const Result named =
        run({kCli, "--socket", socket, "--server-user", user, "getSatType"}, dir.path() + "/cli");
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "getSatType result=1\n");
  }
  const Result unknown =
      run({kCli, "--socket", socket, "--server-user", "no-such-user-here", "getSatType"},
          dir.path() + "/cli");
  EXPECT_EQ(unknown.exitCode, 2);
  service.signal(SIGTERM);
  EXPECT_EQ(service.exitCode(), 0) << service.err();
}

TEST(Demo, RunsTheWholeSessionAndExitsZero) {
  TempDir dir;
  const Result result = run({kDemo, "--service", kService}, dir.path() + "/demo", 120s);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.out, "\ndemo passed")) << result.out;
  EXPECT_FALSE(contains(result.out, "FAILED")) << result.out;
}

TEST(Demo, ExitsNonZeroWhenAStepFails) {
  TempDir dir;
  const Result result = run({kDemo, "--service", "/bin/false"}, dir.path() + "/demo", 60s);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_TRUE(contains(result.out, "demo FAILED")) << result.out;
}

}  // namespace
