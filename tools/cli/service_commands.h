// The built-in commands that talk to the chip service beside its methods: listen to what reaches
// the callbacks, the interface version and hash, and the service's dump.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"

namespace ztchip_cli {

int runListen(CommandContext& context, const std::vector<std::string>& args);
int runVersion(CommandContext& context, const std::vector<std::string>& args);
int runHash(CommandContext& context, const std::vector<std::string>& args);
int runDump(CommandContext& context, const std::vector<std::string>& args);

}  // namespace ztchip_cli
