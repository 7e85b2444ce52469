// The record SatRegStateResult; it travels as a size-prefixed block whose fields are listed below
// in wire order.
//
// The library carries every value without meaning; the comment above each field says what the
// example chip service puts there (<ztchipsrvsat/chip_conventions.h>, which a test keeps these
// comments in step with).
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/RecordFields.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCellIdentity.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

class ZTCHIPSRVSAT_EXPORT SatRegStateResult {
 public:
  // 1 registered, 0 not registered
  int32_t firstInt = 0;

  // 0 (unused by the example)
  int32_t secondInt = 0;

  // The cell while registered, all 0 otherwise
  SatCellIdentity cellIdentity;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  std::string toString() const;

  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatRegStateResult::firstInt),
                           detail::field("secondInt", &SatRegStateResult::secondInt),
                           detail::field("cellIdentity", &SatRegStateResult::cellIdentity));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
