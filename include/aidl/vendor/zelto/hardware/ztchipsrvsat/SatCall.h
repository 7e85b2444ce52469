// The record SatCall; it travels as a size-prefixed block whose fields are listed below in wire
// order.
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

// Carries nine values between processes as a plain copyable struct. The parcel methods move them
// across the wire, while fields() feeds the shared comparison operators and can drive text
// conversion.
class ZTCHIPSRVSAT_EXPORT SatCall {
 public:
  // The call's index, counted by the service from 1
  int32_t firstInt = 0;

  // True when the call came in, false when this side dialed
  bool secondBool = false;

  // The state: 0 active, 2 dialing, 4 incoming
  int32_t thirdInt = 0;

  // The number type: 145 international (+...), 129 other
  int32_t fourthInt = 0;

  // True for a voice call (every call of the simulation)
  bool fifthBool = false;

  // The other side's number
  std::string sixthString;

  // 0 (unused by the example)
  int32_t seventhInt = 0;

  // 0 (unused by the example)
  int32_t eighthInt = 0;

  // 0 (unused by the example)
  int32_t ninthInt = 0;

  static const char* descriptor;

  // Must consume fields in the order writeToParcel emits them; check the status before using the
  // contents.
  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  std::string toString() const;

  // Order matters: with equal firstInt, secondBool decides, so {1, false} sorts before {1, true}.
  // A new member left out here is ignored by comparison.
  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatCall::firstInt),
                           detail::field("secondBool", &SatCall::secondBool),
                           detail::field("thirdInt", &SatCall::thirdInt),
                           detail::field("fourthInt", &SatCall::fourthInt),
                           detail::field("fifthBool", &SatCall::fifthBool),
                           detail::field("sixthString", &SatCall::sixthString),
                           detail::field("seventhInt", &SatCall::seventhInt),
                           detail::field("eighthInt", &SatCall::eighthInt),
                           detail::field("ninthInt", &SatCall::ninthInt));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
