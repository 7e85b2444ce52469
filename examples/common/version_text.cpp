/*
 * Assembles the version lines from constants fixed at build time, and stops the build when the
 * package version is not defined.
 */
#include "version_text.h"

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <binder_host/transport.h>

#ifndef ZTCHIP_PACKAGE_VERSION
#error "the build gives ZTCHIP_PACKAGE_VERSION, the project's version"
#endif

namespace ztchip_example {

namespace chip = aidl::vendor::zelto::hardware::ztchipsrvsat;

const char* packageVersion() {
  return ZTCHIP_PACKAGE_VERSION;
}

std::string versionText(const char* program) {
  // The descriptor is "<package>.IZtChipSrvSat".
  const std::string descriptor = chip::IZtChipSrvSat::descriptor;
  // Cuts at the last dot, so "a.b.IZtChipSrvSat" gives "a.b"; without a dot, rfind gives npos and
  // the whole descriptor stays.
  const std::string package = descriptor.substr(0, descriptor.rfind('.'));
  return std::string(program) + " " + packageVersion() + "\ninterface " + package + " version " +
         std::to_string(chip::kInterfaceVersion) + ", hash " + chip::kInterfaceHash +
         "\nhost transport protocol " + std::to_string(ABINDER_HOST_PROTOCOL_VERSION) + "\n";
}

}  // namespace ztchip_example
