// The record SatCellIdentity; it travels as a size-prefixed block whose fields are listed below in
// wire order.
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

class ZTCHIPSRVSAT_EXPORT SatCellIdentity {
 public:
  // The cell's identity, part 1: 901 in the simulation
  int32_t firstInt = 0;

  // Part 2: 3 in the simulation
  int32_t secondInt = 0;

  // Part 3: 17 in the simulation
  int32_t thirdInt = 0;

  // Part 4: 1 in the simulation
  int32_t fourthInt = 0;

  // Part 5: 1250 in the simulation
  int32_t fifthInt = 0;

  // Part 6: 0 in the simulation
  int32_t sixthInt = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  std::string toString() const;

  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatCellIdentity::firstInt),
                           detail::field("secondInt", &SatCellIdentity::secondInt),
                           detail::field("thirdInt", &SatCellIdentity::thirdInt),
                           detail::field("fourthInt", &SatCellIdentity::fourthInt),
                           detail::field("fifthInt", &SatCellIdentity::fifthInt),
                           detail::field("sixthInt", &SatCellIdentity::sixthInt));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
