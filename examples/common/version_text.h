// What `--version` prints, the same lines for every program of the package: its own version, the
// interface it speaks and the host transport's protocol. Needs no service.
#pragma once

#include <string>

namespace ztchip_example {

// The package's version, CMake's project version ("2.0.0").
const char* packageVersion();

// "PROGRAM 2.0.0\ninterface vendor.zelto.hardware.ztchipsrvsat version 2, hash <sha1>\n
// host transport protocol 2\n".
std::string versionText(const char* program);

}  // namespace ztchip_example
