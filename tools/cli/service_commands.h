// The built-in commands that talk to the chip service beside its methods: listen to what reaches
// the callbacks, the interface version and hash, and the service's dump.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"
#include "command_words.h"

namespace ztchip_cli {

int runListen(CommandContext& context, const CommandWords& words);
int runVersion(CommandContext& context, const CommandWords& words);
int runHash(CommandContext& context, const CommandWords& words);
int runDump(CommandContext& context, const CommandWords& words);

}  // namespace ztchip_cli
