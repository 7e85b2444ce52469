// The commands of ztchipsrvsat-cli beside the service's methods, one row each: a command is its
// name, whether it talks to the service, the words it takes, and its runner. Its usage and
// summary are its row in the help (help.h's builtinCommands(), in the same order); the
// connection, the usage error, the failure output and the exit codes are the ones every command
// shares (command_context.h, cli_output.h). Adding a command is a row here, its help row, and
// its runner.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"
#include "command_words.h"
#include "help.h"

namespace ztchip_cli {

struct Builtin {
  const char* name;
  // Whether it reaches the service, through CommandContext::connect(), which only these may use.
  bool talksToService;
  // Words that break them are a usage error before the runner runs.
  WordRules words;
  // Checks what the rules cannot (values) before it connects; the exit code.
  int (*run)(CommandContext& context, const CommandWords& words);
};

// Runs `builtin` with the words after its name.
int runBuiltin(const Builtin& builtin, const Options& options, const Output& output,
               const std::vector<std::string>& words);

const std::vector<Builtin>& builtins();
const Builtin* findBuiltin(const std::string& name);

// The names that a mistyped command may have meant: the built-ins and the service's methods.
std::vector<std::string> commandNames();
// "; did you mean dial?" for "dail", "" when no command is near.
std::string didYouMean(const std::string& typed);

// What the help and the man page show of the defaults.
HelpContext helpContext();

}  // namespace ztchip_cli
