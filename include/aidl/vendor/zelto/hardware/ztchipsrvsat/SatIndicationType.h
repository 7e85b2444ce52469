// The enumeration SatIndicationType. The library names no enumerator: every int32 value travels
// unchanged, and what the values mean is agreed between the service and its clients.
#pragma once

#include <cstdint>
#include <string>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

enum class SatIndicationType : int32_t {};

inline std::string toString(SatIndicationType value) {
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
