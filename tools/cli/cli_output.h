// What every command of ztchipsrvsat-cli writes, and its exit codes: events on stdout, one line
// each (text, or one JSON object with --json); usage errors and failures on stderr, and with
// --json also as one JSON line on stdout, so that a script reads one stream.
#pragma once

#include <android/binder_auto_utils.h>

#include <string>

#include "event_line.h"

namespace ztchip_cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a call, a connection or a check failed
inline constexpr int kExitUsage = 2;

class Output {
 public:
  explicit Output(bool json) : json_(json) {}

  bool json() const { return json_; }

  // One event, flushed, so that a script reading a pipe sees each as it happens.
  void emit(const ztchip_example::EventLine& line) const;
  // A line formatted already for this output's mode (decode's and replay's lines).
  void emit(const std::string& line) const;

  // `message`, then the usage of `command` (a built-in command or a method; "" for the program's
  // own) and where its help is. kExitUsage.
  int usage(const std::string& message, const std::string& command = "") const;
  // "WHAT failed: STATUS in words", with a hint when the status is the transport's (and why
  // `session`, the binder it went over, ended). kExitFailed.
  int fail(const std::string& what, const ndk::ScopedAStatus& status,
           AIBinder* session = nullptr) const;
  // "WHAT: WHY". kExitFailed.
  int fail(const std::string& what, const std::string& why) const;
  // `message` on stderr, and with --json `line` on stdout. kExitFailed.
  int report(const std::string& message, const ztchip_example::EventLine& line) const;
  // "hint: HINT" on stderr; nothing for "".
  void hint(const std::string& hint) const;

 private:
  bool json_;
};

}  // namespace ztchip_cli
