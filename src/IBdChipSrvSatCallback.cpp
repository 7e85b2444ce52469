// IBdChipSrvSatCallback: static members, binder class, proxy, stub base, default class and the
// transaction handler. Every method is one line in the proxy and one in the handler; the shared
// work is in call_path.h.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>

#include "call_path.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
namespace {
using I = IBdChipSrvSatCallback;
using internal::kOneway;
using internal::Method;

// clang-format off
using BdSendData = Method<&I::bdSendData, 1, kOneway>;
using BdEphSendData = Method<&I::bdEphSendData, 2, kOneway>;
// clang-format on
}  // namespace

// Handles calls that arrive for a local object. The lambda knows codes 1 and 2; for another code
// it falls out of the switch and returns STATUS_UNKNOWN_TRANSACTION.
static binder_status_t _aidl_vendor_zelto_hardware_ztchipsrvsat_IBdChipSrvSatCallback_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  return internal::onTransact<I>(binder, code, out, [&](I* impl) -> binder_status_t {
    // clang-format off
    switch (code) {
      // The case label and serve() come from the same alias that the proxy calls through, so both
      // sides of this build agree on the code. Changing a number in an alias breaks peers built
      // with the old one.
      case BdSendData::code: return BdSendData::serve(impl, in, out);
      case BdEphSendData::code: return BdEphSendData::serve(impl, in, out);
    }
    // clang-format on
    return STATUS_UNKNOWN_TRANSACTION;
  });
}

// Identifies the interface to the other side, so both must carry the same text. Being a literal,
// it is set before binder_class below is initialised from it at load time.
const char* I::descriptor = "vendor.zelto.hardware.ztchipsrvsat.IBdChipSrvSatCallback";

// Defined once and shared: createBinder() passes it for local objects and fromBinder() for binders
// that come in, so both use the same class.
static AIBinder_Class* binder_class = internal::defineClass(
    I::descriptor, _aidl_vendor_zelto_hardware_ztchipsrvsat_IBdChipSrvSatCallback_onTransact);

// One slot for the whole process, null until setDefaultImpl() fills it.
std::shared_ptr<I> I::default_impl = nullptr;

I::IBdChipSrvSatCallback() = default;
I::~IBdChipSrvSatCallback() = default;

std::shared_ptr<I> I::fromBinder(const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<I, BpBdChipSrvSatCallback>(binder, binder_class);
}
binder_status_t I::writeToParcel(AParcel* parcel, const std::shared_ptr<I>& instance) {
  return internal::writeInterface(parcel, instance);
}
binder_status_t I::readFromParcel(const AParcel* parcel, std::shared_ptr<I>* instance) {
  return internal::readInterface(parcel, instance);
}
bool I::setDefaultImpl(const std::shared_ptr<I>& impl) {
  return internal::setDefault(default_impl, impl);
}
// Returns a reference to the shared slot, not a copy: a caller that must hold on to the current
// object should copy the shared_ptr.
const std::shared_ptr<I>& I::getDefaultImpl() {
  return default_impl;
}

// Proxy.
BpBdChipSrvSatCallback::BpBdChipSrvSatCallback(const ::ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpBdChipSrvSatCallback::~BpBdChipSrvSatCallback() = default;

::ndk::ScopedAStatus BpBdChipSrvSatCallback::bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                                        const std::vector<uint8_t>& in_thirdBytes) {
  // Oneway, so an OK status means the transaction was handed over, not that the receiver has run
  // the method or succeeded in it.
  return BdSendData::call(this, in_firstInt, in_secondInt, in_thirdBytes);
}
::ndk::ScopedAStatus BpBdChipSrvSatCallback::bdEphSendData(
    int32_t in_firstInt, int32_t in_secondInt, const std::vector<uint8_t>& in_thirdBytes) {
  // Takes the same argument types as bdSendData, so the compiler would not notice the two aliases
  // being swapped; only the transaction code tells the calls apart.
  return BdEphSendData::call(this, in_firstInt, in_secondInt, in_thirdBytes);
}
::ndk::ScopedAStatus BpBdChipSrvSatCallback::getInterfaceVersion(int32_t* _aidl_return) {
  // Takes the proxy because the answer is the remote side's version, which can differ from the
  // kInterfaceVersion compiled in here.
  return internal::cachedInterfaceVersion<I>(this, _aidl_return);
}
::ndk::ScopedAStatus BpBdChipSrvSatCallback::getInterfaceHash(std::string* _aidl_return) {
  return internal::cachedInterfaceHash<I>(this, _aidl_return);
}

// Stub base.
BnBdChipSrvSatCallback::BnBdChipSrvSatCallback() = default;
BnBdChipSrvSatCallback::~BnBdChipSrvSatCallback() = default;

::ndk::ScopedAStatus BnBdChipSrvSatCallback::getInterfaceVersion(int32_t* _aidl_return) {
  // The local object answers from the constant it was built with.
  return internal::okWith(_aidl_return, kInterfaceVersion);
}
::ndk::ScopedAStatus BnBdChipSrvSatCallback::getInterfaceHash(std::string* _aidl_return) {
  return internal::okWith(_aidl_return, hash);
}
::ndk::SpAIBinder BnBdChipSrvSatCallback::createBinder() {
  // Ties this object to binder_class, and so to the handler above, which receives its
  // transactions.
  return internal::newLocalBinder(binder_class, this);
}

// Default class.
::ndk::ScopedAStatus IBdChipSrvSatCallbackDefault::bdSendData(int32_t, int32_t,
                                                              const std::vector<uint8_t>&) {
  // Ignores its arguments and reports the method as unknown, so a subclass need only override the
  // methods it supports.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IBdChipSrvSatCallbackDefault::bdEphSendData(int32_t, int32_t,
                                                                 const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IBdChipSrvSatCallbackDefault::getInterfaceVersion(int32_t* _aidl_return) {
  // Reports 0 rather than kInterfaceVersion, unlike the stub, as no implementation stands behind
  // this class.
  return internal::okWith(_aidl_return, 0);
}
::ndk::ScopedAStatus IBdChipSrvSatCallbackDefault::getInterfaceHash(std::string* _aidl_return) {
  return internal::okWith(_aidl_return, std::string());
}
::ndk::SpAIBinder IBdChipSrvSatCallbackDefault::asBinder() {
  // A null binder: there is no binder object behind the default class, so callers must check
  // before using it.
  return ::ndk::SpAIBinder();
}
bool IBdChipSrvSatCallbackDefault::isRemote() {
  return false;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
