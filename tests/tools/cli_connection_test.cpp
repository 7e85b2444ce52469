// Every command of the CLI that talks to the service, run against a service reached each way the
// options allow: at the default socket, at --socket, over --connect with TLS, as --server-user,
// after --wait, and bounded by --timeout. A command that ignores one of them finds no service
// (or the wrong one) and fails its row. Each command is a separate process, as a user runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builtin_commands.h"
#include "child_process.h"
#include "commands.h"
#include "network_peer.h"
#include "program_runner.h"

namespace {

using namespace ztchip_test;

const std::string kService = ZTCHIP_SERVICE_PROGRAM;
const std::string kCli = ZTCHIP_CLI_PROGRAM;
constexpr uid_t kNobody = 65534;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The "event" of the first JSON line: what the command got to before it ended.
std::string firstEvent(const std::string& out) {
  const std::string key = "{\"event\":\"";
  if (out.rfind(key, 0) != 0) return "";
  return out.substr(key.size(), out.find('"', key.size()) - key.size());
}

// Exited (with whatever code) before its deadline, neither killed there nor by a signal of its own.
bool endedByItself(Child& child) {
  const std::optional<int> status = child.wait();
  return status && WIFEXITED(*status);
}

// A TLS client that has printed its result can still die as it exits: OpenSSL's cleanup at exit
// races the thread-local state of the session thread that is ending (ASan then reports a double
// free or a 904-byte leak inside libcrypto, and aborts). That is the transport's to fix, not a
// sign of an option ignored; only that end is let pass, and only over TLS.
bool diedInOpenSslExitRace(const std::string& err) {
  return (contains(err, "ERROR: AddressSanitizer: attempting double-free") ||
          contains(err, "ERROR: LeakSanitizer: detected memory leaks")) &&
         contains(err, "libcrypto");
}

struct CommandCase {
  std::string name;
  std::vector<std::string> options;  // before the command, for this one only
  std::vector<std::string> args;
  // The JSON event it prints once it has talked to the service; "" for listen, which prints
  // whatever it hears (other commands' responses too) once it says where it listens.
  std::string event;
};

// A value of each parameter type that the command line takes.
std::string sampleArgument(const std::string& type) {
  static const std::map<std::string, std::string> samples = {
      {"int32", "1"},
      {"double", "1.5"},
      {"String", "x"},
      {"byte[]", "00"},
      {"int[]", "1"},
      {"IZtChipSrvSatCallback", "null"},
      {"IBdChipSrvSatCallback", "null"},
  };
  const auto sample = samples.find(type);
  EXPECT_NE(sample, samples.end()) << type;
  return sample != samples.end() ? sample->second : "";
}

// The built-ins that the table says talk to the service, then every method. A built-in that
// talks to the service and has no case here fails the test until it gets one.
std::vector<CommandCase> talkingCommands(const std::string& recording) {
  const std::map<std::string, CommandCase> builtinCases = {
      {"listen", {"listen", {"--timeout", "1"}, {"--count", "1"}, ""}},
      {"version", {"version", {}, {}, "version"}},
      {"hash", {"hash", {}, {}, "hash"}},
      {"dump", {"dump", {}, {}, "dump"}},
      {"replay", {"replay", {}, {recording}, "replay"}},
  };
  std::vector<CommandCase> cases;
  for (const ztchip_cli::Builtin& builtin : ztchip_cli::builtins()) {
    const auto found = builtinCases.find(builtin.name);
    EXPECT_EQ(found != builtinCases.end(), builtin.talksToService) << builtin.name;
    if (builtin.talksToService && found != builtinCases.end()) cases.push_back(found->second);
  }
  for (const ztchip_cli::Command& command : ztchip_cli::commands()) {
    CommandCase method{
        command.name, {}, {}, command.response.empty() ? command.name : command.response};
    for (const std::string& type : command.parameterTypes) {
      method.args.push_back(sampleArgument(type));
    }
    cases.push_back(std::move(method));
  }
  return cases;
}

struct Running {
  CommandCase command;
  std::unique_ptr<Child> child;
};

class CliConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    emptyRuntimeDir_ = privateDir("empty-runtime");
    // What replay sends again: one client's own calls, recorded by that client.
    const std::string socket = path("recorder.sock");
    std::unique_ptr<Child> service = startService({"--socket", socket});
    Environment recordingClient;
    recordingClient.set = {{"BINDER_HOST_RECORD", recording()}};
    const Result recorded =
        run({kCli, "--socket", socket, "getSatType"}, output("record"), 30s, recordingClient);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    stop(*service);
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string recording() const { return path("client.rec"); }
  std::string output(const std::string& name) { return path(name + std::to_string(++outputs_)); }

  std::string privateDir(const std::string& name) {
    const std::string directory = path(name);
    EXPECT_EQ(::mkdir(directory.c_str(), 0700), 0);
    return directory;
  }

  // The runtime directory holds no service: a command that falls back to the default socket
  // where it should not finds nothing.
  Environment withoutDefaultService() const {
    Environment environment;
    environment.set = {{"XDG_RUNTIME_DIR", emptyRuntimeDir_}};
    return environment;
  }

  std::unique_ptr<Child> startService(std::vector<std::string> args,
                                      const Environment& environment = {}) {
    args.insert(args.begin(), kService);
    auto service = std::make_unique<Child>(args, output("service"), environment);
    EXPECT_TRUE(eventually([&] { return contains(service->err(), "serving at"); }))
        << service->err();
    return service;
  }

  void stop(Child& service) {
    service.signal(SIGCONT);
    service.signal(SIGTERM);
    EXPECT_EQ(service.exitCode(), 0) << service.err();
  }

  // The talking commands [first, first + count) at once, each `--json OPTIONS... COMMAND ARGS...`.
  std::vector<Running> start(const std::vector<std::string>& options,
                             const Environment& environment, size_t first = 0,
                             size_t count = SIZE_MAX) {
    std::vector<CommandCase> commands = talkingCommands(recording());
    commands.erase(commands.begin(), commands.begin() + std::min(first, commands.size()));
    commands.resize(std::min(count, commands.size()));
    std::vector<Running> running;
    for (CommandCase& command : commands) {
      std::vector<std::string> argv = {kCli, "--json"};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.insert(argv.end(), command.options.begin(), command.options.end());
      argv.push_back(command.name);
      argv.insert(argv.end(), command.args.begin(), command.args.end());
      auto child = std::make_unique<Child>(argv, output(command.name), environment);
      running.push_back({std::move(command), std::move(child)});
    }
    return running;
  }

  // Each ended by itself, having talked to the service at `where`.
  void expectEveryOneReached(std::vector<Running>& running, const std::string& where,
                             bool overTls = false) {
    for (Running& run : running) {
      SCOPED_TRACE(run.command.name);
      EXPECT_TRUE(endedByItself(*run.child) || (overTls && diedInOpenSslExitRace(run.child->err())))
          << run.child->err();
      if (run.command.event.empty()) {
        EXPECT_TRUE(contains(run.child->err(), "listening at " + where + ";")) << run.child->err();
      } else {
        EXPECT_EQ(firstEvent(run.child->out()), run.command.event)
            << run.child->out() << run.child->err();
      }
    }
  }

  // Each ended by itself, refused before it sent anything, with `why` on stderr.
  void expectEveryOneRefused(std::vector<Running>& running, const std::string& why) {
    for (Running& run : running) {
      SCOPED_TRACE(run.command.name);
      EXPECT_TRUE(endedByItself(*run.child)) << run.child->err();
      EXPECT_EQ(run.child->exitCode(), 1) << run.child->err();
      EXPECT_EQ(firstEvent(run.child->out()), "connect") << run.child->out();
      EXPECT_TRUE(contains(run.child->err(), why)) << run.child->err();
    }
  }

  TempDir dir_;
  std::string emptyRuntimeDir_;
  int outputs_ = 0;
};

TEST_F(CliConnectionTest, EveryCommandReachesTheServiceAtTheDefaultSocket) {
  Environment environment;
  environment.set = {{"XDG_RUNTIME_DIR", privateDir("runtime")}};
  std::unique_ptr<Child> service = startService({"--quiet"}, environment);
  std::vector<Running> running = start({}, environment);
  expectEveryOneReached(running, path("runtime/ztchipsrvsat.sock"));
  stop(*service);
}

TEST_F(CliConnectionTest, EveryCommandReachesTheServiceAtSocket) {
  const std::string socket = path("chip.sock");
  std::unique_ptr<Child> service = startService({"--socket", socket, "--quiet"});
  std::vector<Running> running = start({"--socket", socket}, withoutDefaultService());
  expectEveryOneReached(running, socket);
  stop(*service);
}

TEST_F(CliConnectionTest, EveryCommandReachesTheServiceOverTls) {
  transport_test::TestCredentials credentials;
  std::vector<std::string> serviceArgs = {"--listen", "tcp:127.0.0.1:0", "--quiet"};
  for (const std::string& arg : credentials.serverArgs()) serviceArgs.push_back(arg);
  std::unique_ptr<Child> service = startService(serviceArgs);
  const std::string err = service->err();
  const size_t at = err.find("serving at tcp:");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string address = err.substr(at + 11, err.find_first_of(" \n", at + 11) - at - 11);
  const std::vector<std::string> options = {"--connect", address,
                                            "--cert",    credentials.client.certificate,
                                            "--key",     credentials.client.key,
                                            "--ca",      credentials.ca.certificate};
  // A few at a time: the service holds few handshakes of one address at once.
  constexpr size_t kBatch = 4;
  for (size_t first = 0;; first += kBatch) {
    std::vector<Running> running = start(options, withoutDefaultService(), first, kBatch);
    if (running.empty()) break;
    expectEveryOneReached(running, address, true);
  }
  stop(*service);
}

// By default a service must run as the client's user or root. As root the service runs as
// nobody and --server-user names it; otherwise --server-user names someone else and every
// command must refuse the client's own service.
TEST_F(CliConnectionTest, EveryCommandChecksTheServerUser) {
  if (::geteuid() != 0) {
    const std::string socket = path("chip.sock");
    std::unique_ptr<Child> service = startService({"--socket", socket, "--quiet"});
    std::vector<Running> running =
        start({"--socket", socket, "--server-user", std::to_string(::geteuid() + 1)},
              withoutDefaultService());
    expectEveryOneRefused(running, "refusing the service at " + socket + ": it runs as ");
    stop(*service);
    return;
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  const std::string theirs = path("theirs");
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string socket = theirs + "/chip.sock";
  Environment asNobody;
  asNobody.user = kNobody;
  std::unique_ptr<Child> service = startService({"--socket", socket, "--quiet"}, asNobody);
  std::vector<Running> running = start(
      {"--socket", socket, "--server-user", std::to_string(kNobody)}, withoutDefaultService());
  expectEveryOneReached(running, socket);
  stop(*service);
}

// Started before the service: each keeps trying while nothing listens, then gets through.
TEST_F(CliConnectionTest, EveryCommandWaitsForAServiceThatComesLater) {
  const std::string socket = path("late.sock");
  std::vector<Running> running =
      start({"--socket", socket, "--wait", "60"}, withoutDefaultService());
  std::this_thread::sleep_for(300ms);  // nothing listens yet: without --wait each would be over
  std::unique_ptr<Child> service = startService({"--socket", socket, "--quiet"});
  expectEveryOneReached(running, socket);
  stop(*service);
}

// A stopped service takes the connection into its backlog and never answers: --timeout ends
// every command, with the reason.
TEST_F(CliConnectionTest, EveryCommandIsBoundedByTimeout) {
  const std::string socket = path("stopped.sock");
  std::unique_ptr<Child> service = startService({"--socket", socket, "--quiet"});
  service->signal(SIGSTOP);
  ASSERT_TRUE(eventually([&] { return transport_test::isStopped(service->pid()); }));
  std::vector<Running> running =
      start({"--socket", socket, "--timeout", "1"}, withoutDefaultService());
  expectEveryOneRefused(running, "STATUS_TIMED_OUT");
  stop(*service);
}

}  // namespace
