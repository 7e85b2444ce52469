/*
 * Reads, writes and prints a SatCellIdentity by handing the whole record to templates shared with
 * the other records.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCellIdentity.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatCellIdentity::descriptor = "vendor.zelto.hardware.ztchipsrvsat.SatCellIdentity";

binder_status_t SatCellIdentity::readFromParcel(const AParcel* parcel) {
  return internal::readRecord(parcel, this);
}

binder_status_t SatCellIdentity::writeToParcel(AParcel* parcel) const {
  // Writes only the sized block; the non-null marker ahead of a record comes from writeValue.
  return internal::writeRecord(parcel, *this);
}

std::string SatCellIdentity::toString() const {
  return detail::recordToString("SatCellIdentity", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
