#include "service_commands.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "arguments.h"
#include "help.h"

namespace ztchip_cli {

using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceHash;
using aidl::vendor::zelto::hardware::ztchipsrvsat::kInterfaceVersion;
using ztchip_example::EventLine;

namespace {

// Copies `fd` to stdout, or into *text with --json, until its end; after `callReturned`, waits
// at most --timeout more. False when it stopped at that bound.
bool copyDump(const CommandContext& context, int fd, const std::atomic<bool>& callReturned,
              std::string* text) {
  std::optional<Clock::time_point> deadline;
  char buffer[4096];
  while (true) {
    if (!deadline && callReturned) deadline = Clock::now() + context.timeout();
    if (deadline && Clock::now() >= *deadline) return false;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return true;
    }
    if (context.output().json()) {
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

}  // namespace

int runListen(CommandContext& context, const CommandWords& words) {
  std::optional<int32_t> count;
  if (!words.read("--count", parseCount, &count)) {
    return context.output().usage("--count needs a positive number", "listen");
  }
  if (int code = context.connect(); code != kExitOk) return code;
  if (int code = context.registerCallbacks(true); code != kExitOk) return code;
  catchInterrupts();
  std::fprintf(stderr, "%s: listening at %s; Ctrl-C stops\n", kProgram,
               echoInput(context.where()).c_str());
  return context.printEvents(context.deadlineIfTimeoutGiven(), count);
}

int runVersion(CommandContext& context, const CommandWords&) {
  if (int code = context.connect(); code != kExitOk) return code;
  int32_t version = 0;
  ndk::ScopedAStatus status = context.service().getInterfaceVersion(&version);
  if (!status.isOk()) return context.output().fail("version", status);
  context.output().emit(
      EventLine("version").add("result", version).add("client", kInterfaceVersion));
  if (version != kInterfaceVersion) {
    std::fprintf(stderr,
                 "%s: the service implements interface version %d, this client version %d; "
                 "a method that only one of them has is refused as unknown "
                 "(STATUS_UNKNOWN_TRANSACTION for a two-way call; a one-way call is dropped)\n",
                 kProgram, version, kInterfaceVersion);
  }
  return kExitOk;
}

int runHash(CommandContext& context, const CommandWords&) {
  if (int code = context.connect(); code != kExitOk) return code;
  std::string hash;
  ndk::ScopedAStatus status = context.service().getInterfaceHash(&hash);
  if (!status.isOk()) return context.output().fail("hash", status);
  context.output().emit(EventLine("hash").add("result", hash).add("client", kInterfaceHash));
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
int runDump(CommandContext& context, const CommandWords& words) {
  if (int code = context.connect(); code != kExitOk) return code;
  const Output& output = context.output();
  std::vector<const char*> argv;
  for (const std::string& arg : words.positional()) argv.push_back(arg.c_str());
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return output.fail("dump", ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_ERROR));
  }
  const int readEnd = ends[0];
  const int writeEnd = ends[1];
  std::fflush(stdout);
  std::string text;
  std::atomic<bool> callReturned{false};
  bool complete = false;
  std::thread copier([&] { complete = copyDump(context, readEnd, callReturned, &text); });
  const binder_status_t status =
      AIBinder_dump(context.binder(), writeEnd, argv.data(), static_cast<uint32_t>(argv.size()));
  ::close(writeEnd);
  callReturned = true;
  copier.join();
  ::close(readEnd);
  if (status != STATUS_OK) return output.fail("dump", ndk::ScopedAStatus::fromStatus(status));
  if (!complete) {
    return output.fail("dump", "it did not end within " +
                                   secondsText(context.options().timeoutSeconds) +
                                   " s of the call");
  }
  if (output.json()) output.emit(EventLine("dump").add("text", text));
  return kExitOk;
}

}  // namespace ztchip_cli
