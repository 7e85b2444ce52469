// The commands of ztchipsrvsat-cli beside the service's methods, one row each: a command is its
// name, whether it talks to the service, and its runner. Its usage and summary are its row in
// the help (help.h's builtinCommands(), in the same order); the connection, the usage error, the
// failure output and the exit codes are the ones every command shares (command_context.h,
// cli_output.h). Adding a command is a row here, its help row, and its runner.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"
#include "help.h"

namespace ztchip_cli {

struct Builtin {
  const char* name;
  // Whether it reaches the service, through CommandContext::connect(), which only these may use.
  bool talksToService;
  // Checks the arguments first (a usage error connects nothing), then runs; the exit code.
  int (*run)(CommandContext& context, const std::vector<std::string>& args);
};

const std::vector<Builtin>& builtins();
const Builtin* findBuiltin(const std::string& name);

// The names that a mistyped command may have meant: the built-ins and the service's methods.
std::vector<std::string> commandNames();
// "; did you mean dial?" for "dail", "" when no command is near.
std::string didYouMean(const std::string& typed);

// What the help and the man page show of the defaults.
HelpContext helpContext();

}  // namespace ztchip_cli
