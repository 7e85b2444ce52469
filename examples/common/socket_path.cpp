#include "socket_path.h"

#include <unistd.h>

#include <cstdlib>

namespace ztchip_example {
namespace {

// Only an absolute directory counts: a relative one would name a different socket for a client
// started from another working directory.
const char* absoluteDirectory(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::string defaultSocketPath() {
  if (const char* runtimeDir = absoluteDirectory("XDG_RUNTIME_DIR")) {
    return std::string(runtimeDir) + "/ztchipsrvsat.sock";
  }
  const char* tmp = absoluteDirectory("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/ztchipsrvsat-" + std::to_string(getuid()) +
         ".sock";
}

}  // namespace ztchip_example
