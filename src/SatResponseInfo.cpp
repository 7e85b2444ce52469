/*
 * Converts a SatResponseInfo to and from its parcel block, and to text.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatResponseInfo::descriptor = "vendor.zelto.hardware.ztchipsrvsat.SatResponseInfo";

binder_status_t SatResponseInfo::readFromParcel(const AParcel* parcel) {
  // Success leaves the parcel at start plus size, whatever the fields consumed: start 40 and size
  // 24 give 64.
  return internal::readRecord(parcel, this);
}

binder_status_t SatResponseInfo::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, *this);
}

std::string SatResponseInfo::toString() const {
  return detail::recordToString("SatResponseInfo", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
