// ztchipsrvsat-cli: calls a running chip service from the command line, one method per command,
// and prints what comes back one line per event. `ztchipsrvsat-cli --help` lists everything.

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <binder_host/transport.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "chip_conventions.h"
#include "commands.h"
#include "completion.h"
#include "event_line.h"
#include "help.h"
#include "json_args.h"
#include "network_flags.h"
#include "recording_callbacks.h"
#include "service_connection.h"
#include "socket_path.h"
#include "status_hints.h"
#include "status_text.h"
#include "traffic_commands.h"
#include "version_text.h"
#include "ztchipsrvsat_method_table.h"

namespace {

using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceHash;
using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceVersion;
using ztchip_example::EventLine;
using ztchip_example::EventQueue;
using Clock = std::chrono::steady_clock;

using ztchip_cli::kProgram;
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr double kDefaultTimeoutSeconds = 5;

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) {
  gInterrupted = 1;
}

// While events are printed, Ctrl-C ends the printing rather than the process, which then closes
// its session properly. Installed before the "listening" notice, which scripts wait for.
void catchInterrupts() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}

struct Options {
  std::string socketPath;          // empty: the default, checked before use
  std::optional<uid_t> serverUid;  // the user the service must run as; by default our own
  std::string connect;             // an address (tcp:HOST:PORT) instead of the socket path
  ztchip_example::NetworkFlags network;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  bool timeoutGiven = false;
  double waitSeconds = 0;  // how long to keep trying while no service listens yet
  bool json = false;
};

void printHelp(FILE* out) {
  ztchip_cli::printOverview(out, {ztchip_example::defaultSocketPath(), kDefaultTimeoutSeconds});
}

// With --json a usage error is also a JSON line on stdout, so that a script reads one stream.
bool gJsonOutput = false;

int usageError(const std::string& message, const ztchip_cli::Command* command = nullptr) {
  const std::string usage =
      command != nullptr
          ? std::string(kProgram) + " [OPTIONS] " + command->name + " " +
                ztchip_cli::namedUsage(*command)
          : std::string(kProgram) + " [--socket PATH] [--timeout SECONDS] [--json] COMMAND ...";
  const std::string more = command != nullptr ? std::string(kProgram) + " help " + command->name
                                              : std::string(kProgram) + " --help";
  std::fprintf(stderr, "%s: %s\nusage: %s\nRun %s for what each argument means.\n", kProgram,
               message.c_str(), usage.c_str(), more.c_str());
  if (gJsonOutput) {
    const std::string line = EventLine("usage")
                                 .add("status", "error")
                                 .add("description", message)
                                 .add("usage", usage)
                                 .add("exitCode", kExitUsage)
                                 .json();
    std::printf("%s\n", line.c_str());
  }
  return kExitUsage;
}

// --json decides where usage errors go, so it is found before anything else is read.
bool jsonRequested(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--json") return true;
    if (option == "--socket" || option == "--timeout" || option == "--wait" ||
        option == "--server-user" || option == "--completion" || option == "--connect" ||
        ztchip_example::NetworkFlags::takesValue(option)) {
      ++i;
    }
  }
  return false;
}

class Cli {
 public:
  explicit Cli(Options options) : options_(std::move(options)) {}

  int connect() {
    // --timeout bounds the connect and every call this thread makes, not only the wait for a
    // response: a stopped or stuck service cannot hold the command.
    const double ms = options_.timeoutSeconds * 1000.0;
    ABinderHost_setThreadCallTimeout(ms >= 4e9 ? 0u : static_cast<uint32_t>(ms < 1 ? 1 : ms));
    const bool overTcp = !options_.connect.empty();
    if (!overTcp && options_.socketPath.empty()) {
      std::string error;
      if (!ztchip_example::prepareDefaultSocketPath(false, &options_.socketPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kExitFailed;
      }
    }
    const uid_t serverUid = options_.serverUid.value_or(geteuid());
    // --wait: a script that has just started the service keeps trying while nothing listens
    // there yet; any other failure (a refusal, a service that does not answer) is final.
    const auto waitUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(options_.waitSeconds));
    binder_status_t status = STATUS_OK;
    while (true) {
      status = overTcp ? connection_.openAddress(options_.connect, options_.network.options())
                       : connection_.open(options_.socketPath, serverUid);
      if (status != STATUS_NAME_NOT_FOUND || Clock::now() >= waitUntil) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (status == STATUS_OK) return kExitOk;
    const std::string& where = overTcp ? options_.connect : options_.socketPath;
    if (const uid_t impostor = connection_.refusedServerUid(); impostor != static_cast<uid_t>(-1)) {
      std::fprintf(stderr,
                   "%s: refusing the service at %s: it runs as %s, not as %s (or root); "
                   "nothing was sent to it. --server-user %u trusts it.\n",
                   kProgram, where.c_str(), ztchip_example::describeUser(impostor).c_str(),
                   ztchip_example::describeUser(serverUid).c_str(),
                   static_cast<unsigned>(impostor));
      return kExitFailed;
    }
    const std::string hint = overTcp ? ztchip_cli::addressConnectHint(status)
                                     : ztchip_cli::connectHint(status, options_.socketPath);
    const std::string reason = ztchip_cli::connectFailureReason();
    const ndk::ScopedAStatus failure = ndk::ScopedAStatus::fromStatus(status);
    std::fprintf(
        stderr, "%s: cannot connect to %s: %s%s\n", kProgram, where.c_str(),
        ztchip_example::escapeUnprintable(ztchip_example::describeStatus(failure)).c_str(),
        ztchip_example::escapeUnprintable(reason.empty() ? "" : ": " + reason).c_str());
    if (!hint.empty()) std::fprintf(stderr, "%s: hint: %s\n", kProgram, hint.c_str());
    if (options_.json) {
      EventLine line("connect");
      line.add(overTcp ? "address" : "socket", where).addStatus(failure);
      if (!reason.empty()) line.add("reason", reason);
      if (!hint.empty()) line.add("hint", hint);
      emit(line);
    }
    return kExitFailed;
  }

  int runMethod(const ztchip_cli::Command& command, const ztchip_cli::Invocation& invocation) {
    const std::string response = ztchip_cli::responseMethodOf(command.name);
    const auto* row = ztchipsrvsat_definition::findMethod("IZtChipSrvSat", command.name);
    const bool awaitsResponse = row != nullptr && row->oneway && !response.empty();
    if (awaitsResponse) {
      if (int code = registerCallbacks(false); code != kExitOk) return code;
    }
    ztchip_cli::CallContext context{*connection_.service(), callback_, bdCallback_};
    ztchip_cli::CallOutcome outcome = invocation.call(context);
    if (!outcome.status.isOk()) return fail(command.name, outcome.status);

    if (awaitsResponse) return awaitResponse(command.name, response, invocation.firstInt);
    if (command.resultType == "void") outcome.line.addStatus(outcome.status);
    emit(outcome.line);
    if (invocation.registersCallback) {
      catchInterrupts();
      std::fprintf(stderr, "%s: printing what reaches the callback for %g s\n", kProgram,
                   options_.timeoutSeconds);
      return printEvents(Clock::now() + timeout(), std::nullopt);
    }
    return kExitOk;
  }

  int listen(std::optional<long> count) {
    if (int code = registerCallbacks(true); code != kExitOk) return code;
    catchInterrupts();
    std::fprintf(stderr, "%s: listening at %s; Ctrl-C stops\n", kProgram,
                 options_.socketPath.c_str());
    const auto deadline =
        options_.timeoutGiven ? Clock::now() + timeout() : Clock::time_point::max();
    return printEvents(deadline, count);
  }

  int version() {
    int32_t version = 0;
    ndk::ScopedAStatus status = connection_.service()->getInterfaceVersion(&version);
    if (!status.isOk()) return fail("version", status);
    emit(EventLine("version").add("result", version).add("client", kInterfaceVersion));
    if (version != kInterfaceVersion) {
      std::fprintf(stderr,
                   "%s: the service implements interface version %d, this client version %d; "
                   "a method that only one of them has is refused as unknown "
                   "(STATUS_UNKNOWN_TRANSACTION for a two-way call; a one-way call is dropped)\n",
                   kProgram, version, kInterfaceVersion);
    }
    return kExitOk;
  }

  int hash() {
    std::string hash;
    ndk::ScopedAStatus status = connection_.service()->getInterfaceHash(&hash);
    if (!status.isOk()) return fail("hash", status);
    emit(EventLine("hash").add("result", hash).add("client", kInterfaceHash));
    if (hash != kInterfaceHash) {
      std::fprintf(stderr,
                   "%s: the service's interface hash differs from this client's: the two were "
                   "built from different definitions of the interface (see `version`)\n",
                   kProgram);
    }
    return kExitOk;
  }

  // The service writes into a pipe of ours, which a thread copies to stdout (or collects for
  // --json) while the call runs: the service never waits on whoever reads our stdout, and a
  // reader of stdout that goes away ends only this program. The copy ends when the service lets
  // go of the pipe, or --timeout after the call returned.
  int dump(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return fail("dump", ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_ERROR));
    }
    const int readEnd = ends[0];
    int writeEnd = ends[1];
    std::fflush(stdout);
    std::string text;
    std::atomic<bool> callReturned{false};
    bool complete = false;
    std::thread copier([&] { complete = copyDump(readEnd, callReturned, &text); });
    const binder_status_t status = AIBinder_dump(connection_.binder(), writeEnd, argv.data(),
                                                 static_cast<uint32_t>(argv.size()));
    ::close(writeEnd);
    callReturned = true;
    copier.join();
    ::close(readEnd);
    if (status != STATUS_OK) return fail("dump", ndk::ScopedAStatus::fromStatus(status));
    if (!complete) {
      std::fprintf(stderr, "%s: the dump did not end within %g s of the call\n", kProgram,
                   options_.timeoutSeconds);
      return kExitFailed;
    }
    if (options_.json) emit(EventLine("dump").add("text", text));
    return kExitOk;
  }

 private:
  // Copies `fd` to stdout, or into *text with --json, until its end; after `callReturned`, waits
  // at most --timeout more. False when it stopped at that bound.
  bool copyDump(int fd, const std::atomic<bool>& callReturned, std::string* text) const {
    std::optional<Clock::time_point> deadline;
    char buffer[4096];
    while (true) {
      if (!deadline && callReturned) deadline = Clock::now() + timeout();
      if (deadline && Clock::now() >= *deadline) return false;
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return true;
      }
      if (options_.json) {
        text->append(buffer, static_cast<size_t>(n));
        continue;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return true;  // stdout is gone (we run with SIGPIPE ignored): nobody wants more
        done += w;
      }
    }
  }

  std::chrono::steady_clock::duration timeout() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.timeoutSeconds));
  }

  void emit(const EventLine& line) {
    std::fputs((options_.json ? line.json() : line.text()).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // a script reading a pipe sees each event as it happens
  }

  int fail(const std::string& what, const ndk::ScopedAStatus& status) {
    // A status message is the service's own text: escaped like every value it sends.
    std::fprintf(stderr, "%s: %s failed: %s\n", kProgram, what.c_str(),
                 ztchip_example::escapeUnprintable(ztchip_example::describeStatus(status)).c_str());
    const std::string hint = status.getExceptionCode() == EX_TRANSACTION_FAILED
                                 ? ztchip_cli::callHint(status.getStatus(), connection_.binder())
                                 : "";
    if (!hint.empty()) std::fprintf(stderr, "%s: hint: %s\n", kProgram, hint.c_str());
    if (options_.json) {
      EventLine line(what);
      line.addStatus(status);
      if (!hint.empty()) line.add("hint", hint);
      emit(line);
    }
    return kExitFailed;
  }

  int registerCallbacks(bool bdToo) {
    ndk::ScopedAStatus status = connection_.service()->setCallback(callback_);
    if (!status.isOk()) return fail("setCallback", status);
    if (bdToo) {
      status = connection_.service()->bdSetCallback(bdCallback_);
      if (!status.isOk()) return fail("bdSetCallback", status);
    }
    return kExitOk;
  }

  // Other clients' answers reach this callback too (every client hears every response), so the
  // wait is for the response whose echo matches this request's first argument.
  int awaitResponse(const std::string& request, const std::string& response,
                    std::optional<int32_t> firstInt) {
    const auto deadline = Clock::now() + timeout();
    while (auto event = events_->popUntil(deadline)) {
      if (event->line.name() != response || !event->info) continue;
      if (firstInt && event->info->secondInt != *firstInt) continue;
      emit(event->line);
      const int32_t error = event->info->thirdInt;
      if (error == ztchip_example::kErrorNone) return kExitOk;
      const std::string hint = ztchip_cli::responseErrorHint(request, error);
      std::fprintf(stderr, "%s: %s answered error=%d (%s)%s%s\n", kProgram, request.c_str(), error,
                   ztchip_example::responseErrorName(error), hint.empty() ? "" : ": ",
                   hint.c_str());
      return kExitFailed;
    }
    std::fprintf(stderr,
                 "%s: no %s within %g s; hint: is the service stopped or overloaded? `dump` "
                 "shows its state\n",
                 kProgram, response.c_str(), options_.timeoutSeconds);
    if (options_.json) {
      emit(EventLine(response).add("status", "timeout"));
    }
    return kExitFailed;
  }

  int printEvents(Clock::time_point deadline, std::optional<long> count) {
    long printed = 0;
    while (!gInterrupted && (!count || printed < *count) && Clock::now() < deadline) {
      // Short waits, so that an interrupt or the service's death is noticed promptly.
      const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
      if (auto event = events_->popUntil(until)) {
        emit(event->line);
        ++printed;
      } else if (!AIBinder_isAlive(connection_.binder())) {
        return fail("listen", ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT));
      }
    }
    if (count && printed < *count) {
      const bool interrupted = gInterrupted != 0;
      std::fprintf(stderr, "%s: listen: %ld of %ld events before the %s\n", kProgram, printed,
                   *count, interrupted ? "interrupt" : "timeout");
      if (options_.json) {
        emit(EventLine("listen")
                 .add("status", interrupted ? "interrupted" : "timeout")
                 .add("received", static_cast<int32_t>(printed))
                 .add("expected", static_cast<int32_t>(*count)));
      }
      return kExitFailed;
    }
    return kExitOk;
  }

  Options options_;
  const std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
  const std::shared_ptr<ztchip_example::RecordingCallback> callback_ =
      ndk::SharedRefBase::make<ztchip_example::RecordingCallback>(events_);
  const std::shared_ptr<ztchip_example::RecordingBdCallback> bdCallback_ =
      ndk::SharedRefBase::make<ztchip_example::RecordingBdCallback>(events_);
  // Last, so that it closes first: the session ends before the callbacks it serves are dropped.
  ztchip_example::ServiceConnection connection_;
};

}  // namespace

int main(int argc, char** argv) {
  gJsonOutput = jsonRequested(argc, argv);
  Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      printHelp(stdout);
      return kExitOk;
    } else if (option == "--version") {
      std::fputs(ztchip_example::versionText(kProgram).c_str(), stdout);
      return kExitOk;
    } else if (option == "--help-man") {
      ztchip_cli::printManPage(stdout,
                               {ztchip_example::defaultSocketPath(), kDefaultTimeoutSeconds});
      return kExitOk;
    } else if (option == "--completion") {
      if (i + 1 == argc) return usageError("--completion needs a shell: bash or zsh");
      const std::string shell = argv[++i];
      if (!ztchip_cli::printCompletion(stdout, shell)) {
        return usageError("no completion for \"" + shell + "\"; there is one for bash and zsh");
      }
      return kExitOk;
    } else if (option == "--json") {
      options.json = true;
    } else if (std::string error; options.network.take(option, argc, argv, &i, &error)) {
      if (!error.empty()) return usageError(error);
    } else if (option == "--connect") {
      if (i + 1 == argc || argv[i + 1][0] == '\0') return usageError("--connect needs an address");
      options.connect = argv[++i];
    } else if (option == "--server-user") {
      if (i + 1 == argc) return usageError(option + " needs a value");
      const std::string value = argv[++i];
      options.serverUid = ztchip_example::lookUpUser(value);
      if (!options.serverUid) return usageError("--server-user \"" + value + "\" is no user");
    } else if (option == "--socket" || option == "--timeout" || option == "--wait") {
      if (i + 1 == argc) return usageError(option + " needs a value");
      const std::string value = argv[++i];
      if (option == "--socket") {
        if (value.empty()) return usageError("--socket needs a path");
        options.socketPath = value;
      } else if (auto seconds = ztchip_cli::parseSeconds(value)) {
        if (option == "--wait") {
          options.waitSeconds = *seconds;
        } else {
          options.timeoutSeconds = *seconds;
          options.timeoutGiven = true;
        }
      } else {
        return usageError(option + " \"" + value + "\" is not a number of seconds from 0 to 86400");
      }
    } else {
      return usageError("unknown option \"" + option + "\"");
    }
  }
  if (i == argc) return usageError("no command given");
  const std::string name = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);

  // `COMMAND --help` is `help COMMAND`; dump hands its arguments to the service, so not for it.
  if (name != "dump" && args.size() == 1 && (args[0] == "--help" || args[0] == "-h") &&
      ztchip_cli::printTopic(stdout, name)) {
    return kExitOk;
  }

  if (name == "help") {
    if (args.empty()) {
      printHelp(stdout);
      return kExitOk;
    }
    if (args.size() > 1) return usageError("help takes one topic");
    if (!ztchip_cli::printTopic(stdout, args[0])) {
      return usageError("no help for \"" + args[0] +
                        "\": a method, a command or \"conventions\" has one");
    }
    return kExitOk;
  }

  if (ztchip_cli::isTrafficCommand(name)) {
    return ztchip_cli::runTrafficCommand(
        name, args,
        {options.socketPath, options.timeoutSeconds, options.timeoutGiven, options.json});
  }
  Cli cli(options);
  if (name == "version" || name == "hash") {
    if (!args.empty()) return usageError(name + " takes no arguments");
    if (int code = cli.connect(); code != kExitOk) return code;
    return name == "version" ? cli.version() : cli.hash();
  }
  if (name == "dump") {
    if (int code = cli.connect(); code != kExitOk) return code;
    return cli.dump(args);
  }
  if (name == "listen") {
    std::optional<long> count;
    if (args.size() == 2 && args[0] == "--count") {
      const auto value = ztchip_cli::parseInt32(args[1]);
      if (!value || *value <= 0) return usageError("--count needs a positive number");
      count = *value;
    } else if (!args.empty()) {
      return usageError("listen takes only --count N");
    }
    if (int code = cli.connect(); code != kExitOk) return code;
    return cli.listen(count);
  }

  const ztchip_cli::Command* command = ztchip_cli::findCommand(name);
  if (command == nullptr) return usageError("unknown command \"" + name + "\"");
  std::string error;
  if (!args.empty() && args[0] == "--") {
    args.erase(args.begin());  // what follows is arguments, even when it starts with --
  } else if (!args.empty() && args[0] == "--args") {
    if (args.size() != 2) return usageError(name + ": --args takes one JSON value or -", command);
    std::optional<std::string> json = args[1];
    if (args[1] == "-") json = ztchip_cli::readAll(stdin, &error);
    std::optional<std::vector<std::string>> parsed;
    if (json) parsed = ztchip_cli::argumentsFromJson(*command, *json, &error);
    if (!parsed) return usageError(name + ": " + error, command);
    args = std::move(*parsed);
  }
  const std::optional<ztchip_cli::Invocation> invocation = command->parse(args, &error);
  if (!invocation) return usageError(name + ": " + error, command);
  if (int code = cli.connect(); code != kExitOk) return code;
  return cli.runMethod(*command, *invocation);
}
