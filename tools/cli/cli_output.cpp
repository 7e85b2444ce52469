#include "cli_output.h"

#include <cstdio>

#include "commands.h"
#include "help.h"
#include "status_hints.h"
#include "status_text.h"

namespace ztchip_cli {

using ztchip_example::EventLine;

namespace {

// The usage line of `command`, its arguments as its help shows them; "" for no such command.
std::string usageLine(const std::string& command) {
  const std::string prefix = std::string(kProgram) + " [OPTIONS] " + command;
  for (const BuiltinCommand& builtin : builtinCommands()) {
    if (command != builtin.name) continue;
    return *builtin.arguments == '\0' ? prefix : prefix + " " + builtin.arguments;
  }
  if (const Command* method = findCommand(command)) {
    const std::string arguments = namedUsage(*method);
    return arguments.empty() ? prefix : prefix + " " + arguments;
  }
  return "";
}

}  // namespace

void Output::emit(const EventLine& line) const {
  emit(json_ ? line.json() : line.text());
}

void Output::emit(const std::string& line) const {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Output::usage(const std::string& message, const std::string& command) const {
  std::string line = usageLine(command);
  const bool known = !line.empty();
  if (!known) {
    line = std::string(kProgram) + " [--socket PATH] [--timeout SECONDS] [--json] COMMAND ...";
  }
  const std::string more =
      std::string(kProgram) + (known ? " help " + command : std::string(" --help"));
  std::fprintf(stderr, "%s: %s\nusage: %s\nRun %s for what each argument means.\n", kProgram,
               message.c_str(), line.c_str(), more.c_str());
  if (json_) {
    emit(EventLine("usage")
             .add("status", "error")
             .add("description", message)
             .add("usage", line)
             .add("exitCode", kExitUsage));
  }
  return kExitUsage;
}

int Output::fail(const std::string& what, const ndk::ScopedAStatus& status,
                 AIBinder* session) const {
  // A status message is the service's own text: escaped like every value it sends.
  const std::string words =
      ztchip_example::escapeUnprintable(ztchip_example::describeStatus(status));
  const std::string hintText = status.getExceptionCode() == EX_TRANSACTION_FAILED
                                   ? callHint(status.getStatus(), session)
                                   : "";
  std::fprintf(stderr, "%s: %s failed: %s\n", kProgram, what.c_str(), words.c_str());
  hint(hintText);
  if (json_) {
    EventLine line(what);
    line.addStatus(status);
    if (!hintText.empty()) line.add("hint", hintText);
    emit(line);
  }
  return kExitFailed;
}

int Output::fail(const std::string& what, const std::string& why) const {
  return report(what + ": " + why, EventLine(what).add("status", "error").add("description", why));
}

int Output::report(const std::string& message, const EventLine& line) const {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  if (json_) emit(line);
  return kExitFailed;
}

void Output::hint(const std::string& hint) const {
  if (!hint.empty()) std::fprintf(stderr, "%s: hint: %s\n", kProgram, hint.c_str());
}

}  // namespace ztchip_cli
