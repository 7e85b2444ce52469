// The one runner of every chip service method's command: its arguments (words, or --args with
// one JSON value or - for stdin), the call, and for a one-way request that has a response method
// the wait for the response that answers it.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"
#include "commands.h"

namespace ztchip_cli {

int runMethod(CommandContext& context, const Command& command, std::vector<std::string> args);

}  // namespace ztchip_cli
