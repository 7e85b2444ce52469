// A chip service for tests that keeps the callbacks it is given and answers through them.
#pragma once

#include <gtest/gtest.h>

#include "recorders.h"

namespace ztchip_test {

using ::ndk::ScopedAStatus;

// Answers each request that has a response method through the registered callback, and echoes BD
// data to the registered BD callback.
class RespondingService : public RecordingZtChipSrvSat {
 public:
  // Replaces the held callback under the lock, so a request answered from another thread sees
  // either the old pointer or the new one. The base class's method is not called here, unlike in
  // the request methods below. After a null is set, respond() sends nothing.
  ScopedAStatus setCallback(const std::shared_ptr<IZtChipSrvSatCallback>& callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = callback;
    return ScopedAStatus::ok();
  }
  ScopedAStatus bdSetCallback(const std::shared_ptr<IBdChipSrvSatCallback>& callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    bd_callback_ = callback;
    return ScopedAStatus::ok();
  }
  // The echo goes out before the base class's method runs, with the three arguments unchanged.
  // bdCallback() returns a copy of the pointer, so mutex_ is free during the call and the callback
  // object stays alive until it returns.
  ScopedAStatus bdSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override {
    if (auto bd = bdCallback()) {
      EXPECT_TRUE(bd->bdSendData(a0, a1, a2).isOk());
    }
    return RecordingZtChipSrvSat::bdSendData(a0, a1, a2);
  }
  ScopedAStatus bdEphSendData(int32_t a0, int32_t a1, const std::vector<uint8_t>& a2) override {
    if (auto bd = bdCallback()) {
      EXPECT_TRUE(bd->bdEphSendData(a0, a1, a2).isOk());
    }
    return RecordingZtChipSrvSat::bdEphSendData(a0, a1, a2);
  }

  // clang-format off
  ScopedAStatus dial(int32_t a0, const std::string& a1) override {
    // The response is sent while the request is still being handled, before the base class's
    // method gets its turn. The lambda may capture a0 by reference because respond() runs it
    // before returning and does not store it.
    respond([&](IZtChipSrvSatCallback& c) { return c.dialResponse(info(a0)); });
    return RecordingZtChipSrvSat::dial(a0, a1);
  }
  ScopedAStatus getCurrentCalls(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.getCurrentCallsResponse(info(a0), sampleCalls()); });
    return RecordingZtChipSrvSat::getCurrentCalls(a0);
  }
  ScopedAStatus acceptCall(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.acceptCallResponse(info(a0)); });
    return RecordingZtChipSrvSat::acceptCall(a0);
  }
  ScopedAStatus hangupCall(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.hangupCallResponse(info(a0)); });
    return RecordingZtChipSrvSat::hangupCall(a0);
  }
  ScopedAStatus getLastCallFailCause(int32_t a0) override {
    // The answer is fixed and does not depend on the request. The two values differ, so a test can
    // tell if they arrive swapped.
    respond([&](IZtChipSrvSatCallback& c) { return c.getLastCallFailCauseResponse(info(a0), SatLastCallFailCauseInfo{1, 2}); });
    return RecordingZtChipSrvSat::getLastCallFailCause(a0);
  }
  ScopedAStatus sendSms(int32_t a0, const std::string& a1) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.sendSmsResponse(info(a0), SatSendSmsResult{3, 4}); });
    return RecordingZtChipSrvSat::sendSms(a0, a1);
  }
  ScopedAStatus setPower(int32_t a0, int32_t a1, int32_t a2) override {
    // a1 and a2 do not influence the answer; they go only to the base class's method.
    respond([&](IZtChipSrvSatCallback& c) { return c.setPowerResponse(info(a0)); });
    return RecordingZtChipSrvSat::setPower(a0, a1, a2);
  }
  ScopedAStatus requestRegistration(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.requestRegistrationResponse(info(a0)); });
    return RecordingZtChipSrvSat::requestRegistration(a0);
  }
  ScopedAStatus setIndicationFilter(int32_t a0, int32_t a1) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.setIndicationFilterResponse(info(a0)); });
    return RecordingZtChipSrvSat::setIndicationFilter(a0, a1);
  }
  ScopedAStatus getSignalStrength(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.getSignalStrengthResponse(info(a0), 5, 5); });
    return RecordingZtChipSrvSat::getSignalStrength(a0);
  }
  ScopedAStatus getRegistrationState(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.getRegistrationStateResponse(info(a0), sampleRegState()); });
    return RecordingZtChipSrvSat::getRegistrationState(a0);
  }
  ScopedAStatus getProtocolStackVersion(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.getProtocolStackVersionResponse(info(a0), "stack v2"); });
    return RecordingZtChipSrvSat::getProtocolStackVersion(a0);
  }
  ScopedAStatus configSignalInfo(int32_t a0, int32_t a1, const std::vector<int32_t>& a2) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.configSignalInfoResponse(info(a0)); });
    return RecordingZtChipSrvSat::configSignalInfo(a0, a1, a2);
  }
  ScopedAStatus startDtmf(int32_t a0, const std::string& a1) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.startDtmfResponse(info(a0)); });
    return RecordingZtChipSrvSat::startDtmf(a0, a1);
  }
  ScopedAStatus stopDtmf(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.stopDtmfResponse(info(a0)); });
    return RecordingZtChipSrvSat::stopDtmf(a0);
  }
  ScopedAStatus getRadioState(int32_t a0) override {
    respond([&](IZtChipSrvSatCallback& c) { return c.getRadioStateResponse(info(a0), static_cast<SatRadioState>(1)); });
    return RecordingZtChipSrvSat::getRadioState(a0);
  }
  // clang-format on

  std::shared_ptr<IZtChipSrvSatCallback> heldCallback() {
    // The returned copy shares ownership, so the callback outlives a later setCallback() for as
    // long as the test keeps it.
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
  }
  std::shared_ptr<IBdChipSrvSatCallback> heldBdCallback() { return bdCallback(); }

 private:
  // Builds the header of a response from the request's first argument: serial 7 gives {7, 0, 0},
  // which lets a client match the answer to its request.
  static SatResponseInfo info(int32_t serial) { return SatResponseInfo{serial, 0, 0}; }
  template <class F>
  void respond(F&& send) {
    // The pointer is copied under the lock and called after the lock is released. std::mutex is
    // not recursive, so a callback that came back into setCallback() on the same thread would
    // deadlock if the lock were still held.
    std::shared_ptr<IZtChipSrvSatCallback> callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback = callback_;
    }
    // With no callback registered, the request goes unanswered and still reaches the base class's
    // method.
    if (callback) {
      // A failed send is reported as a non-fatal test failure, so the calling method carries on to
      // the base class.
      EXPECT_TRUE(send(*callback).isOk());
    }
  }
  std::shared_ptr<IBdChipSrvSatCallback> bdCallback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bd_callback_;
  }
  // Guards both callback pointers; hold it to read or replace them, not while calling through
  // them.
  std::mutex mutex_;
  // Null until setCallback() is first called.
  std::shared_ptr<IZtChipSrvSatCallback> callback_;
  std::shared_ptr<IBdChipSrvSatCallback> bd_callback_;
};

}  // namespace ztchip_test
