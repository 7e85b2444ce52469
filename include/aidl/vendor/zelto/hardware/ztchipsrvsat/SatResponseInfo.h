// The record SatResponseInfo; it travels as a size-prefixed block whose fields are listed below in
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

// Holds three int32 values, each zero until set or read, and converts them to and from a parcel.
// The pairs of name and member pointer in fields() describe the record to compile-time code.
class ZTCHIPSRVSAT_EXPORT SatResponseInfo {
 public:
  // serial: counted by the service from 1 over every request it answers, for all clients together
  int32_t firstInt = 0;

  // first: the request's first int32, echoed, so that a client can tell its answers from other
  // clients'
  int32_t secondInt = 0;

  // error: 0 when the request succeeded, else a response error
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
