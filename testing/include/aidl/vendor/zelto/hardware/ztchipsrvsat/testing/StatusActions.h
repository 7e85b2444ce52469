// gMock actions that answer a call with a status: every method of the interfaces returns a
// ScopedAStatus, which is move-only, so each call gets a fresh one rather than a copy.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_status.h>

#include <cstdint>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// EXPECT_CALL(mock, testTtCp("ping", _)).WillOnce(DoAll(SetArgPointee<1>("pong"), ReturnOk()));
inline auto ReturnOk() {
  return [](const auto&...) { return ::ndk::ScopedAStatus::ok(); };
}

// A transport-level failure, as a broken or unreachable service gives it (STATUS_DEAD_OBJECT...).
inline auto ReturnStatus(binder_status_t status) {
  return [status](const auto&...) { return ::ndk::ScopedAStatus::fromStatus(status); };
}

// A service-specific error, as the service's own code reports a refusal.
inline auto ReturnServiceSpecificError(int32_t error) {
  return [error](const auto&...) { return ::ndk::ScopedAStatus::fromServiceSpecificError(error); };
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
