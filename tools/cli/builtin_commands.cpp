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

int runHelp(CommandContext& context, const CommandWords& words) {
  if (words.positional().empty()) {
    printOverview(stdout, helpContext());
    return kExitOk;
  }
  const std::string& topic = words.positional()[0];
  if (printTopic(stdout, topic)) return kExitOk;
  return context.output().usage("no help for " + quoteInput(topic) +
                                    ": a method, a command or \"conventions\" has one" +
                                    didYouMean(topic),
                                "help");
}

}  // namespace

const std::vector<Builtin>& builtins() {
  // clang-format off
  static const std::vector<Builtin> table = {
      {"listen",  true,  WordRules::positional(0, 0, {"--count"}),  runListen},
      {"version", true,  WordRules::positional(0, 0),               runVersion},
      {"hash",    true,  WordRules::positional(0, 0),               runHash},
      {"dump",    true,  WordRules::handedOn(),                     runDump},
      {"decode",  false, WordRules::positional(1, 1),               runDecode},
      {"replay",  true,  WordRules::positional(1, 1, {"--client"}), runReplay},
      {"monitor", false, WordRules::positional(1, 1, {"--count"}),  runMonitor},
      {"help",    false, WordRules::positional(0, 1),               runHelp},
  };
  // clang-format on
  return table;
}

int runBuiltin(const Builtin& builtin, const Options& options, const Output& output,
               const std::vector<std::string>& words) {
  std::string error;
  const std::optional<CommandWords> split = CommandWords::split(words, builtin.words, &error);
  if (!split) return output.usage(std::string(builtin.name) + ": " + error, builtin.name);
  CommandContext context(options, output, builtin.talksToService);
  return builtin.run(context, *split);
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
