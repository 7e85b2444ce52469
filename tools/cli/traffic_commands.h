// The commands that work on traffic recordings (binder_host/recorder.h): decode a recording,
// replay one client's calls to a service, monitor a recording process live.
#pragma once

#include <string>
#include <vector>

namespace ztchip_cli {

struct TrafficOptions {
  std::string socketPath;  // the chip service, for replay
  double timeoutSeconds;
  bool timeoutGiven;
  bool json;
};

bool isTrafficCommand(const std::string& name);
// Runs `name` (one for which isTrafficCommand holds) with the arguments after it; the exit code.
int runTrafficCommand(const std::string& name, const std::vector<std::string>& args,
                      const TrafficOptions& options);

}  // namespace ztchip_cli
