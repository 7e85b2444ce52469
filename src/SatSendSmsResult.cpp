/*
 * Frames a SatSendSmsResult for parcels and renders it as text.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatSendSmsResult.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatSendSmsResult::descriptor = "vendor.zelto.hardware.ztchipsrvsat.SatSendSmsResult";

binder_status_t SatSendSmsResult::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, this);
}

binder_status_t SatSendSmsResult::writeToParcel(AParcel* parcel) const {
  // The first field that fails to write stops the rest, and its status is returned with the
  // block's size still 0.
  return internal::writeRecord(parcel, *this);
}

std::string SatSendSmsResult::toString() const {
  return detail::recordToString("SatSendSmsResult", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
