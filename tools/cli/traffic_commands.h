// The built-in commands that work on traffic recordings (binder_host/recorder.h): decode a
// recording, replay one client's calls to a service, monitor a recording process live.
#pragma once

#include <string>
#include <vector>

#include "command_context.h"

namespace ztchip_cli {

int runDecode(CommandContext& context, const std::vector<std::string>& args);
// Talks to the service: the one the options name, reached as every other command reaches it.
int runReplay(CommandContext& context, const std::vector<std::string>& args);
int runMonitor(CommandContext& context, const std::vector<std::string>& args);

}  // namespace ztchip_cli
