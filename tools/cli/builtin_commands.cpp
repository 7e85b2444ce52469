#include "builtin_commands.h"

#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "service_commands.h"
#include "socket_path.h"
#include "suggestion.h"
#include "traffic_commands.h"

namespace ztchip_cli {
namespace {

int runHelp(CommandContext& context, const std::vector<std::string>& args) {
  const Output& output = context.output();
  if (args.empty()) {
    printOverview(stdout, helpContext());
    return kExitOk;
  }
  if (args.size() > 1) return output.usage("help takes one topic", "help");
  if (printTopic(stdout, args[0])) return kExitOk;
  return output.usage("no help for " + quoteInput(args[0]) +
                          ": a method, a command or \"conventions\" has one" + didYouMean(args[0]),
                      "help");
}

}  // namespace

const std::vector<Builtin>& builtins() {
  // clang-format off
  static const std::vector<Builtin> table = {
      {"listen",  true,  runListen},
      {"version", true,  runVersion},
      {"hash",    true,  runHash},
      {"dump",    true,  runDump},
      {"decode",  false, runDecode},
      {"replay",  true,  runReplay},
      {"monitor", false, runMonitor},
      {"help",    false, runHelp},
  };
  // clang-format on
  return table;
}

const Builtin* findBuiltin(const std::string& name) {
  for (const Builtin& builtin : builtins()) {
    if (name == builtin.name) return &builtin;
  }
  return nullptr;
}

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const Builtin& builtin : builtins()) names.emplace_back(builtin.name);
  for (const Command& command : commands()) names.push_back(command.name);
  return names;
}

std::string didYouMean(const std::string& typed) {
  const std::string name = closestName(typed, commandNames());
  return name.empty() ? "" : "; did you mean " + name + "?";
}

HelpContext helpContext() {
  return {ztchip_example::defaultSocketPath(), kDefaultTimeoutSeconds};
}

}  // namespace ztchip_cli
