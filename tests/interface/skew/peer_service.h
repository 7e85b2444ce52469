// The two interfaces of a skew-test peer, declared once for every version over that version's own
// SatResponseInfo (from peer_types.h): the methods the tests use, their proxies, and the methods'
// codes and kinds as the peer's own definition gives them. ZTCHIP_PEER_VERSION is that
// definition's version.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "peer_interface.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// Declared ahead because each interface names its proxy as a template argument, while the proxy in
// turn derives from that interface.
class BpZtChipSrvSatCallback;
class BpZtChipSrvSat;

// Passing itself to the base gives this interface its own binder class and default slot, separate
// from those of IZtChipSrvSat.
class IZtChipSrvSatCallback
    : public peer::Interface<IZtChipSrvSatCallback, BpZtChipSrvSatCallback> {
 public:
  // The same string in every peer version: the versions differ in methods and hash, yet must
  // recognise each other's binders as the same interface.
  static constexpr const char* descriptor =
      "vendor.zelto.hardware.ztchipsrvsat.IZtChipSrvSatCallback";
  // Declared here because binderClass() in the base takes its address; peer.cpp defines it.
  static binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                    AParcel* out);

  // The order of the virtual methods does not affect the wire, since the codes come from the
  // definition's table.
  virtual ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& info,
                                                               const std::string& version) = 0;
  // Proxy answers this with the remote side's version, Stub with the peer's own, so a caller
  // learns what the other side was built from.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* out) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* out) = 0;
};

class IZtChipSrvSat : public peer::Interface<IZtChipSrvSat, BpZtChipSrvSat> {
 public:
  static constexpr const char* descriptor = "vendor.zelto.hardware.ztchipsrvsat.IZtChipSrvSat";
  static binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                                    AParcel* out);

  // The reply carries no version. It comes later through the callback, with `first` returned in
  // secondInt.
  virtual ::ndk::ScopedAStatus getProtocolStackVersion(int32_t first) = 0;
  virtual ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& callback) = 0;
  virtual ::ndk::ScopedAStatus testTtCp(const std::string& text, std::string* out) = 0;
  virtual ::ndk::ScopedAStatus getRadioState(int32_t first) = 0;
#if ZTCHIP_PEER_VERSION >= 3
  // Left out below version 3, where the definition has no such row and the lookup of kTemperature
  // would not compile.
  virtual ::ndk::ScopedAStatus getChipTemperature(int32_t* out) = 0;
#endif
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* out) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* out) = 0;
};

namespace peer {
// These rows must be constants because their code and oneway flag become template arguments of
// Method. The interface name is part of the lookup, so equal method names in the two interfaces
// would stay apart.
constexpr auto kStackResponse = defined("IZtChipSrvSatCallback", "getProtocolStackVersionResponse");
constexpr auto kStack = defined("IZtChipSrvSat", "getProtocolStackVersion");
constexpr auto kSetCallback = defined("IZtChipSrvSat", "setCallback");
constexpr auto kTestTtCp = defined("IZtChipSrvSat", "testTtCp");
constexpr auto kRadioState = defined("IZtChipSrvSat", "getRadioState");

// clang-format off
using StackResponse = Method<&IZtChipSrvSatCallback::getProtocolStackVersionResponse, kStackResponse.code, kStackResponse.oneway>;
using Stack = Method<&IZtChipSrvSat::getProtocolStackVersion, kStack.code, kStack.oneway>;
using SetCallback = Method<&IZtChipSrvSat::setCallback, kSetCallback.code, kSetCallback.oneway>;
using TestTtCp = Method<&IZtChipSrvSat::testTtCp, kTestTtCp.code, kTestTtCp.oneway>;
using RadioState = Method<&IZtChipSrvSat::getRadioState, kRadioState.code, kRadioState.oneway>;
// clang-format on
#if ZTCHIP_PEER_VERSION >= 3
constexpr auto kTemperature = defined("IZtChipSrvSat", "getChipTemperature");
using Temperature =
    Method<&IZtChipSrvSat::getChipTemperature, kTemperature.code, kTemperature.oneway>;
#endif
}  // namespace peer

// Calls go out through the same Method type that onTransact serves with, so the code, kind and
// signature of both directions cannot drift apart.
class BpZtChipSrvSatCallback : public peer::Proxy<IZtChipSrvSatCallback> {
 public:
  using Proxy::Proxy;
  ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& info,
                                                       const std::string& version) override {
    return peer::StackResponse::call(this, info, version);
  }
};

class BpZtChipSrvSat : public peer::Proxy<IZtChipSrvSat> {
 public:
  using Proxy::Proxy;
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t first) override {
    return peer::Stack::call(this, first);
  }
  ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& callback) override {
    // Null is a valid argument: the client passes it at the end of its run to withdraw its
    // callback.
    return peer::SetCallback::call(this, callback);
  }
  ::ndk::ScopedAStatus testTtCp(const std::string& text, std::string* out) override {
    return peer::TestTtCp::call(this, text, out);
  }
  ::ndk::ScopedAStatus getRadioState(int32_t first) override {
    return peer::RadioState::call(this, first);
  }
#if ZTCHIP_PEER_VERSION >= 3
  ::ndk::ScopedAStatus getChipTemperature(int32_t* out) override {
    // Against an older service this gives STATUS_UNKNOWN_TRANSACTION until a default is installed.
    // After that the default answers, so the version-3 client prints "status -74" first and "ok
    // -273" next.
    return peer::Temperature::call(this, out);
  }
#endif
};

namespace peer {

// What a peer running as a client reports, one line per step, on stdout.
class Output {
 public:
  // Flushes each line because stdout is fully buffered when it is not a terminal, and steps
  // already done should be visible even if a later one hangs or crashes.
  void line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void line(const std::string& step, const ::ndk::ScopedAStatus& status) {
    line(step + ": " + describe(status));
  }
  // Adds the value only on success, as a failed call may have left it unset: "getInterfaceVersion:
  // ok 3", but just "getChipTemperature: status -74".
  template <class T>
  void line(const std::string& step, const ::ndk::ScopedAStatus& status, const T& value) {
    line(step + ": " + describe(status) +
         (status.isOk() ? " " + detail::valueToString(value) : std::string()));
  }

 private:
  // Prints the status number, not its name or message, so the expected lines hold plain numbers
  // such as -74 for STATUS_UNKNOWN_TRANSACTION.
  static std::string describe(const ::ndk::ScopedAStatus& status) {
    if (status.isOk()) return "ok";
    return "status " + std::to_string(status.getStatus());
  }
};

}  // namespace peer
}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
