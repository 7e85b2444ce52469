// The built-in commands that work on traffic recordings (binder_host/recorder.h): decode a
// recording, replay one client's calls to a service, monitor a recording process live.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"
#include "command_words.h"

namespace ztchip_cli {

int runDecode(CommandContext& context, const CommandWords& words);
// Talks to the service: the one the options name, reached as every other command reaches it.
int runReplay(CommandContext& context, const CommandWords& words);
int runMonitor(CommandContext& context, const CommandWords& words);

}  // namespace ztchip_cli
