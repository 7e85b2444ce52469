// The three transaction-handler targets, each one HandlerHarness over the process's recording
// object of its interface.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>

#include "handler_harness.h"

namespace ztchip_fuzz {

inline void fuzzChipServiceHandler(const uint8_t* data, size_t size) {
  // Built on the first input and reused for every later one, so whatever the harness keeps carries
  // over between inputs. It is never deleted, so no destructor runs at process exit.
  static auto* harness = new HandlerHarness<IZtChipSrvSat, RecordingZtChipSrvSat>(
      "IZtChipSrvSat", LocalObjects::get().chipService);
  harness->run(data, size);
}

inline void fuzzServiceCallbackHandler(const uint8_t* data, size_t size) {
  // The name is a plain string that the compiler can't check against the two types: change all
  // three together.
  static auto* harness = new HandlerHarness<IZtChipSrvSatCallback, RecordingZtChipSrvSatCallback>(
      "IZtChipSrvSatCallback", LocalObjects::get().serviceCallback);
  harness->run(data, size);
}

inline void fuzzBdCallbackHandler(const uint8_t* data, size_t size) {
  // This is the same process-wide object that parcel_reads.h expects back from a successful
  // non-null read of this interface.
  static auto* harness = new HandlerHarness<IBdChipSrvSatCallback, RecordingBdChipSrvSatCallback>(
      "IBdChipSrvSatCallback", LocalObjects::get().bdCallback);
  harness->run(data, size);
}

}  // namespace ztchip_fuzz
