// The version-1 peer's own declarations, as far as the skew tests use them: SatResponseInfo
// without thirdInt, and a callback interface without getRadioStateResponse.
#pragma once

#include <string>
#include <tuple>

#include "peer_interface.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

struct SatResponseInfo : peer::Record<SatResponseInfo> {
  int32_t firstInt = 0;
  int32_t secondInt = 0;

  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatResponseInfo::firstInt),
                           detail::field("secondInt", &SatResponseInfo::secondInt));
  }
};

inline SatResponseInfo responseInfo(int32_t serial, int32_t first) {
  SatResponseInfo info;
  info.firstInt = serial;
  info.secondInt = first;
  return info;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat

#include "peer_service.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer {

// getRadioState is a request of version 1, but its answer getRadioStateResponse came only with
// version 2: a newer service sends it, and this peer's handler refuses the code.
inline void versionSteps(IZtChipSrvSat& service, Output& out) {
  out.line("getRadioState", service.getRadioState(5));
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer
