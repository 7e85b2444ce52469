// Where the example service listens and its clients connect when no --socket is given.
#pragma once

#include <string>

namespace ztchip_example {

// $XDG_RUNTIME_DIR/ztchipsrvsat.sock (a directory of the own user), else
// ztchipsrvsat-<uid>.sock in $TMPDIR or /tmp, so that two users never share a default.
std::string defaultSocketPath();

}  // namespace ztchip_example
