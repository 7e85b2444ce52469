/*
 * Carries a SatCall through a parcel as one size-prefixed block; reading and writing both walk the
 * same fields() list, so they agree on order.
 */
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>

#include "parcel_codec.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

const char* SatCall::descriptor = "vendor.zelto.hardware.ztchipsrvsat.SatCall";

binder_status_t SatCall::readFromParcel(const AParcel* parcel) {
  // A read that fails partway leaves the earlier fields already overwritten.
  return internal::readRecord(parcel, this);
}

binder_status_t SatCall::writeToParcel(AParcel* parcel) const {
  return internal::writeRecord(parcel, *this);
}

std::string SatCall::toString() const {
  return detail::recordToString("SatCall", *this);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
