#include "command_context.h"

#include <binder_host/transport.h>
#include <unistd.h>

#include <cassert>
#include <csignal>
#include <cstdio>
#include <thread>

#include "arguments.h"
#include "help.h"
#include "socket_path.h"
#include "status_hints.h"
#include "status_text.h"

namespace ztchip_cli {

using ztchip_example::EventLine;

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) {
  gInterrupted = 1;
}

}  // namespace

void catchInterrupts() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}

bool interrupted() {
  return gInterrupted != 0;
}

Clock::duration CommandContext::timeout() const {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options_.timeoutSeconds));
}

Clock::time_point CommandContext::deadlineIfTimeoutGiven() const {
  return options_.timeoutGiven ? Clock::now() + timeout() : Clock::time_point::max();
}

aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat& CommandContext::service() const {
  assert(connection_.service() != nullptr);  // connect() succeeded first
  return *connection_.service();
}

int CommandContext::connect() {
  assert(mayConnect_);  // a command whose row says it does not talk to the service
  // --timeout bounds the connect and every call this thread makes, not only the wait for a
  // response: a stopped or stuck service cannot hold the command.
  const double ms = options_.timeoutSeconds * 1000.0;
  ABinderHost_setThreadCallTimeout(ms >= 4e9 ? 0u : static_cast<uint32_t>(ms < 1 ? 1 : ms));
  const std::optional<std::string> connectPath =
      options_.connect.empty() ? std::nullopt
                               : ztchip_example::ServiceConnection::unixPathOf(options_.connect);
  const bool overTcp = !options_.connect.empty() && !connectPath;
  const bool defaultSocket = options_.connect.empty() && options_.socketPath.empty();
  where_ = overTcp ? options_.connect : connectPath.value_or(options_.socketPath);
  const uid_t serverUid = options_.serverUid.value_or(geteuid());

  // --wait: a script that has just started the service keeps trying while nothing listens
  // there yet; any other failure (a refusal, a service that does not answer) is final.
  const auto waitUntil = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options_.waitSeconds));
  binder_status_t status = STATUS_OK;
  while (true) {
    // The default path is checked on every try: its directory may appear while we wait.
    std::string refusal;
    if (defaultSocket && !ztchip_example::prepareDefaultSocketPath(false, &where_, &refusal)) {
      return output_.report(refusal, EventLine("connect")
                                         .add("socket", echoInput(where_))
                                         .add("status", "error")
                                         .add("description", refusal));
    }
    status = overTcp ? connection_.openAddress(where_, options_.network.options())
                     : connection_.open(where_, serverUid);
    if (status != STATUS_NAME_NOT_FOUND || Clock::now() >= waitUntil) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (status == STATUS_OK) return kExitOk;
  return connectFailure(overTcp, serverUid, status);
}

int CommandContext::connectFailure(bool overTcp, uid_t serverUid, binder_status_t status) {
  const std::string where = echoInput(where_);
  EventLine line("connect");
  line.add(overTcp ? "address" : "socket", where);
  if (const uid_t impostor = connection_.refusedServerUid(); impostor != static_cast<uid_t>(-1)) {
    const std::string why = "it runs as " + ztchip_example::describeUser(impostor) + ", not as " +
                            ztchip_example::describeUser(serverUid) +
                            " (or root); nothing was sent to it. --server-user " +
                            std::to_string(impostor) + " trusts it.";
    return output_.report("refusing the service at " + where + ": " + why,
                          line.add("status", "error").add("description", why));
  }
  const std::string hint = overTcp ? addressConnectHint(status) : connectHint(status, where_);
  const std::string reason = connectFailureReason();
  const ndk::ScopedAStatus failure = ndk::ScopedAStatus::fromStatus(status);
  std::fprintf(stderr, "%s: cannot connect to %s: %s%s\n", kProgram, where.c_str(),
               ztchip_example::escapeUnprintable(ztchip_example::describeStatus(failure)).c_str(),
               ztchip_example::escapeUnprintable(reason.empty() ? "" : ": " + reason).c_str());
  output_.hint(hint);
  if (output_.json()) {
    line.addStatus(failure);
    if (!reason.empty()) line.add("reason", reason);
    if (!hint.empty()) line.add("hint", hint);
    output_.emit(line);
  }
  return kExitFailed;
}

int CommandContext::registerCallbacks(bool bdToo) {
  ndk::ScopedAStatus status = service().setCallback(callbacks_.callback);
  if (!status.isOk()) return output_.fail("setCallback", status);
  if (bdToo) {
    status = service().bdSetCallback(callbacks_.bdCallback);
    if (!status.isOk()) return output_.fail("bdSetCallback", status);
  }
  return kExitOk;
}

int CommandContext::printEvents(Clock::time_point deadline, std::optional<int32_t> count) {
  int32_t printed = 0;
  while (!interrupted() && (!count || printed < *count) && Clock::now() < deadline) {
    // Short waits, so that an interrupt or the service's death is noticed promptly.
    const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
    if (auto event = callbacks_.events->popUntil(until)) {
      output_.emit(event->line);
      ++printed;
    } else if (!AIBinder_isAlive(binder())) {
      return output_.fail("listen", ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT), binder());
    }
  }
  if (count && printed < *count) {
    const char* why = interrupted() ? "interrupted" : "timeout";
    return output_.report(
        "listen: " + std::to_string(printed) + " of " + std::to_string(*count) +
            " events before the " + (interrupted() ? "interrupt" : "timeout"),
        EventLine("listen").add("status", why).add("received", printed).add("expected", *count));
  }
  return kExitOk;
}

}  // namespace ztchip_cli
