// What every command of ztchipsrvsat-cli runs with: the program's options, its one output, and
// the one way to reach the service, to which --socket (or the default socket), --connect,
// --server-user, --wait and --timeout apply alike, whichever command connects.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli_output.h"
#include "network_flags.h"
#include "recording_callbacks.h"
#include "service_connection.h"

namespace ztchip_cli {

using Clock = std::chrono::steady_clock;

inline constexpr double kDefaultTimeoutSeconds = 5;

struct Options {
  std::string socketPath;          // empty: the default, checked before use
  std::optional<uid_t> serverUid;  // the user the service must run as; by default our own
  std::string connect;             // an address (tcp:HOST:PORT) instead of the socket path
  ztchip_example::NetworkFlags network;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  bool timeoutGiven = false;
  double waitSeconds = 0;  // how long to keep trying while no service listens yet
};

// Until the first SIGINT or SIGTERM after catchInterrupts(), interrupted() is false: a command
// that prints until interrupted then ends by itself and closes its session properly.
void catchInterrupts();
bool interrupted();

// One command's run, on the main thread. The service and the callbacks are there once connect()
// succeeded; the session ends before the callbacks it serves are dropped.
class CommandContext {
 public:
  // `mayConnect`: whether the command talks to the service (its row says so).
  CommandContext(const Options& options, const Output& output, bool mayConnect)
      : options_(options), output_(output), mayConnect_(mayConnect) {}
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const Options& options() const { return options_; }
  const Output& output() const { return output_; }
  Clock::duration timeout() const;
  // now + --timeout when it was given; else never, for a command that runs until interrupted.
  Clock::time_point deadlineIfTimeoutGiven() const;

  // Connects as the options say, with --timeout bounding the connect and every call this thread
  // makes later, and --wait retrying while nothing listens yet. The failure, printed, is
  // kExitFailed.
  int connect();
  // The socket path or the address connect() used, as messages name it.
  const std::string& where() const { return where_; }

  aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat& service() const;
  AIBinder* binder() const { return connection_.binder(); }
  const std::shared_ptr<ztchip_example::RecordingCallback>& callback() const {
    return callbacks_.callback;
  }
  const std::shared_ptr<ztchip_example::RecordingBdCallback>& bdCallback() const {
    return callbacks_.bdCallback;
  }
  ztchip_example::EventQueue& events() const { return *callbacks_.events; }

  // Registers this process's callback (and the BD one); a failure is printed.
  int registerCallbacks(bool bdToo);
  // Prints what reaches the callbacks until `deadline`, `count` events or an interrupt; fewer
  // than `count` is a failure, and so is the service's death.
  int printEvents(Clock::time_point deadline, std::optional<int32_t> count);

 private:
  int connectFailure(bool overTcp, uid_t serverUid, binder_status_t status);

  const Options& options_;
  const Output& output_;
  const bool mayConnect_;
  std::string where_;
  const ztchip_example::ClientCallbacks callbacks_;
  // Last, so that it closes first.
  ztchip_example::ServiceConnection connection_;
};

}  // namespace ztchip_cli
