// The version-3 peer's own declarations, as far as the skew tests use them: SatResponseInfo with
// a fourth field, and the chip service with getChipTemperature appended.
#pragma once

#include <string>
#include <tuple>

#include "peer_interface.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

struct SatResponseInfo : peer::Record<SatResponseInfo> {
  int32_t firstInt = 0;
  int32_t secondInt = 0;
  int32_t thirdInt = 0;
  std::string fourthString;

  static constexpr auto fields() {
    return std::make_tuple(detail::field("firstInt", &SatResponseInfo::firstInt),
                           detail::field("secondInt", &SatResponseInfo::secondInt),
                           detail::field("thirdInt", &SatResponseInfo::thirdInt),
                           detail::field("fourthString", &SatResponseInfo::fourthString));
  }
};

inline SatResponseInfo responseInfo(int32_t serial, int32_t first) {
  SatResponseInfo info;
  info.firstInt = serial;
  info.secondInt = first;
  info.fourthString = "added in version 3";
  return info;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat

#include "peer_service.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer {

// What a caller does with a method that an older service lacks: the code comes back as
// STATUS_UNKNOWN_TRANSACTION, or the installed default implementation answers.
class TemperatureFallback : public IZtChipSrvSat {
 public:
  ::ndk::ScopedAStatus getChipTemperature(int32_t* out) override {
    return internal::okWith(out, int32_t{-273});
  }
  ::ndk::ScopedAStatus setCallback(const std::shared_ptr<IZtChipSrvSatCallback>&) override {
    return internal::unknownTransaction();
  }
  ::ndk::ScopedAStatus getRadioState(int32_t) override { return internal::unknownTransaction(); }
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t) override {
    return internal::unknownTransaction();
  }
  ::ndk::ScopedAStatus testTtCp(const std::string&, std::string*) override {
    return internal::unknownTransaction();
  }
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* out) override {
    return internal::okWith(out, 0);
  }
  ::ndk::ScopedAStatus getInterfaceHash(std::string* out) override {
    return internal::okWith(out, std::string());
  }
  ::ndk::SpAIBinder asBinder() override { return ::ndk::SpAIBinder(); }
  bool isRemote() override { return false; }
};

inline void versionSteps(IZtChipSrvSat& service, Output& out) {
  int32_t temperature = 0;
  out.line("getChipTemperature", service.getChipTemperature(&temperature), temperature);
  IZtChipSrvSat::setDefaultImpl(::ndk::SharedRefBase::make<TemperatureFallback>());
  temperature = 0;
  out.line("getChipTemperature with a default", service.getChipTemperature(&temperature),
           temperature);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::peer
