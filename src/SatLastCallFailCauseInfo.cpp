/*
 * Gives SatLastCallFailCauseInfo its parcel form and its text form through the shared record
 * templates.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatLastCallFailCauseInfo.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatLastCallFailCauseInfo::descriptor =
    "vendor.zelto.hardware.ztchipsrvsat.SatLastCallFailCauseInfo";

binder_status_t SatLastCallFailCauseInfo::readFromParcel(const AParcel* parcel) {
  // A block size of 4 holds no fields, so the read succeeds and changes nothing; 3 or less gives
  // STATUS_BAD_VALUE.
  return internal::readRecord(parcel, this);
}

binder_status_t SatLastCallFailCauseInfo::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, *this);
}

std::string SatLastCallFailCauseInfo::toString() const {
  return detail::recordToString("SatLastCallFailCauseInfo", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
