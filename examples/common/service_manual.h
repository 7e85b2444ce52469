// ztchipsrvsat-service(1): the service's man page, printed by `ztchipsrvsat-service --help-man`
// and installed by the build beside the CLI's.
#pragma once

#include <string>

namespace ztchip_example {

std::string serviceManPage();

}  // namespace ztchip_example
