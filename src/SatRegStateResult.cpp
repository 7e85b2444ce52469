/*
 * Moves a SatRegStateResult in and out of parcels as a sized block.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRegStateResult.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatRegStateResult::descriptor = "vendor.zelto.hardware.ztchipsrvsat.SatRegStateResult";

binder_status_t SatRegStateResult::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, this);
}

binder_status_t SatRegStateResult::writeToParcel(AParcel* parcel) const {
  // The size is filled in last: a block from position 100 to 120 gets 20, including the four bytes
  // of the size itself.
  return internal::writeRecord(parcel, *this);
}

std::string SatRegStateResult::toString() const {
  return detail::recordToString("SatRegStateResult", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
