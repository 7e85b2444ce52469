// What ztchipsrvsat-cli says about itself: the overview, the help of one method or command, the
// example's conventions and the man page, all from the method table, the command table and the
// example's method guide, so that none of them can fall behind the interface.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "ztchipsrvsat_method_table.h"

namespace ztchip_cli {

inline constexpr char kProgram[] = "ztchipsrvsat-cli";

// A command of the CLI itself, beside the service's methods.
struct BuiltinCommand {
  const char* name;
  const char* arguments;  // as a usage line shows them, "" for none
  const char* summary;
};
const std::vector<BuiltinCommand>& builtinCommands();

// What the help and the man page show of the defaults.
struct HelpContext {
  std::string defaultSocket;
  double defaultTimeoutSeconds;
};

// The row of a method of any of the three interfaces, or nullptr.
const ztchipsrvsat_definition::MethodRow* findMethodRow(const std::string& interfaceName,
                                                        const std::string& name);
// "one-way, answered by dialResponse", "two-way, returns String", ...
std::string methodKind(const ztchipsrvsat_definition::MethodRow& row);
// "<first:int32> <number:String>": the arguments of a usage line, named by the method guide.
std::string namedUsage(const Command& command);

void printOverview(FILE* out, const HelpContext& context);
// `help TOPIC`: a method of any of the three interfaces, a built-in command, or "conventions".
// False, printing nothing, when TOPIC is none of them.
bool printTopic(FILE* out, const std::string& topic);
// What the example's fields, errors and filter bits mean: `help conventions`.
std::string conventionsText();
// ztchipsrvsat-cli(1) in roff.
void printManPage(FILE* out, const HelpContext& context);

}  // namespace ztchip_cli
