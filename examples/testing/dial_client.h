// DialClient: client code of the kind a user writes and tests. It places a call through the chip
// service and waits for the service's answer. It listens to dialResponse only, so its callback
// derives from NoOpZtChipSrvSatCallback and writes one method instead of 25.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/NoOpZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dial_example {

using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;
using aidl::vendor::zelto::hardware::ztchipsrvsat::SatResponseInfo;

// Keeps the dial responses that arrive (on the transport's thread) until a caller takes its own.
class DialResponses : public aidl::vendor::zelto::hardware::ztchipsrvsat::NoOpZtChipSrvSatCallback {
 public:
  ndk::ScopedAStatus dialResponse(const SatResponseInfo& info) override;

  // The response whose secondInt echoes `request`; false if none came within `timeout`.
  bool take(int32_t request, std::chrono::milliseconds timeout, SatResponseInfo* out);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SatResponseInfo> responses_;
};

// Not thread-safe: one caller at a time.
class DialClient {
 public:
  explicit DialClient(std::shared_ptr<IZtChipSrvSat> chip);

  // Registers the client's callback with the service.
  ndk::ScopedAStatus start();

  // Dials `number` as request `serial` and waits up to `timeout` for the service's answer:
  // STATUS_TIMED_OUT when none came, the call's own status when the service cannot be reached.
  ndk::ScopedAStatus dial(int32_t serial, const std::string& number,
                          std::chrono::milliseconds timeout, SatResponseInfo* answer);

 private:
  std::shared_ptr<IZtChipSrvSat> chip_;
  std::shared_ptr<DialResponses> responses_;
};

}  // namespace dial_example
