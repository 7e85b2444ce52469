// The record SatResponseInfo; it travels as a size-prefixed block whose fields are listed below in
// wire order.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/RecordFields.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>
#include <tuple>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// Holds three int32 values, each zero until set or read, and converts them to and from a parcel.
// The pairs of name and member pointer in fields() describe the record to compile-time code.
class ZTCHIPSRVSAT_EXPORT SatResponseInfo {
 public:
  int32_t firstInt = 0;
  int32_t secondInt = 0;
  int32_t thirdInt = 0;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  std::string toString() const;

  static constexpr auto fields() {
    // The order here is the wire order, and each name must match its member; fieldIs compares
    // names, types and positions by index, with firstInt at 0.
    return std::make_tuple(detail::field("firstInt", &SatResponseInfo::firstInt),
                           detail::field("secondInt", &SatResponseInfo::secondInt),
                           detail::field("thirdInt", &SatResponseInfo::thirdInt));
  }
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
