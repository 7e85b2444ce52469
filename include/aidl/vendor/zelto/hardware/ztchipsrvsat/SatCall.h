// The record SatCall; it travels as a size-prefixed block whose fields are listed below in wire
// order.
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
  // The scalar initialisers give a new record defined values before anything is read into it.
  int32_t firstInt = 0;
  bool secondBool = false;
  int32_t thirdInt = 0;
  int32_t fourthInt = 0;
  bool fifthBool = false;
  std::string sixthString;
  int32_t seventhInt = 0;
  int32_t eighthInt = 0;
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
