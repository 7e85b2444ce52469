// The record SatLastCallFailCauseInfo; it travels as a size-prefixed block whose fields are listed
// below in wire order.
//
// The library carries every value without meaning; the comment above each field says what the
// example chip service puts there (<ztchipsrvsat/chip_conventions.h>, which a test keeps these
// comments in step with).
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/RecordFields.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

class ZTCHIPSRVSAT_EXPORT SatLastCallFailCauseInfo {
 public:
  // Why the last call ended or failed: 16 normal clearing, 21 radio off, 0 none yet
  int32_t firstInt = 0;

  // 0 (unused by the example)
  int32_t secondInt = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  std::string toString() const;

  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatLastCallFailCauseInfo::firstInt),
                           detail::field("secondInt", &SatLastCallFailCauseInfo::secondInt));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
