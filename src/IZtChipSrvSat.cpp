// IZtChipSrvSat: static members, binder class, proxy, stub base, default class and the transaction
// handler. Every method is one line in the proxy and one in the handler; the shared work is in
// call_path.h.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>

#include "call_path.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
namespace {
using I = IZtChipSrvSat;
using internal::kOneway;
using internal::kTwoWay;
using internal::Method;

// clang-format off
using Dial = Method<&I::dial, 1, kOneway>;
using GetCurrentCalls = Method<&I::getCurrentCalls, 2, kOneway>;
using AcceptCall = Method<&I::acceptCall, 3, kOneway>;
using HangupCall = Method<&I::hangupCall, 4, kOneway>;
using GetLastCallFailCause = Method<&I::getLastCallFailCause, 5, kOneway>;
using SendUplinkVoice = Method<&I::sendUplinkVoice, 6, kOneway>;
using SendSms = Method<&I::sendSms, 7, kOneway>;
using SetGpsInfo = Method<&I::setGpsInfo, 8, kOneway>;
using SetPower = Method<&I::setPower, 9, kOneway>;
using RequestRegistration = Method<&I::requestRegistration, 10, kOneway>;
using SetIndicationFilter = Method<&I::setIndicationFilter, 11, kOneway>;
using GetSignalStrength = Method<&I::getSignalStrength, 12, kOneway>;
using GetRegistrationState = Method<&I::getRegistrationState, 13, kOneway>;
using GetProtocolStackVersion = Method<&I::getProtocolStackVersion, 14, kOneway>;
using SetCallback = Method<&I::setCallback, 15, kTwoWay>;
using TestTtCp = Method<&I::testTtCp, 16, kTwoWay>;
using TestTtPdet = Method<&I::testTtPdet, 17, kTwoWay>;
using TestTtPa = Method<&I::testTtPa, 18, kTwoWay>;
using TestTtRssi = Method<&I::testTtRssi, 19, kTwoWay>;
using ConfigSignalInfo = Method<&I::configSignalInfo, 20, kOneway>;
using SendAtMsg = Method<&I::sendAtMsg, 21, kTwoWay>;
using GetSatType = Method<&I::getSatType, 22, kTwoWay>;
using StartDtmf = Method<&I::startDtmf, 23, kOneway>;
using StopDtmf = Method<&I::stopDtmf, 24, kOneway>;
using GetRadioState = Method<&I::getRadioState, 25, kOneway>;
using TestChipSat = Method<&I::testChipSat, 26, kTwoWay>;
using BdSendData = Method<&I::bdSendData, 27, kOneway>;
using BdSetCallback = Method<&I::bdSetCallback, 28, kTwoWay>;
using BdEphSendData = Method<&I::bdEphSendData, 29, kOneway>;
// clang-format on
}  // namespace

static binder_status_t _aidl_vendor_zelto_hardware_ztchipsrvsat_IZtChipSrvSat_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  // The lambda captures in, out and code by reference, so it may run only while this handler's
  // frame is alive and must not be stored for later. The explicit binder_status_t return type
  // matters too: the STATUS_ constants are enumerators, not binder_status_t values, so leaving the
  // type to be deduced from the mixed returns would not compile.
  return internal::onTransact<I>(binder, code, out, [&](I* impl) -> binder_status_t {
    // clang-format off
    switch (code) {
      // The alias list gives dial the number 1 and bdEphSendData 29. These numbers are the
      // contract with the other process, so existing ones must stay put. If getCurrentCalls (2)
      // and acceptCall (3) were swapped on one side only, both would still read a single int32_t
      // without error and the wrong method would run. Two aliases with the same code are caught at
      // build time as duplicate case labels.
      case Dial::code: return Dial::serve(impl, in, out);
      case GetCurrentCalls::code: return GetCurrentCalls::serve(impl, in, out);
      case AcceptCall::code: return AcceptCall::serve(impl, in, out);
      case HangupCall::code: return HangupCall::serve(impl, in, out);
      case GetLastCallFailCause::code: return GetLastCallFailCause::serve(impl, in, out);
      case SendUplinkVoice::code: return SendUplinkVoice::serve(impl, in, out);
      case SendSms::code: return SendSms::serve(impl, in, out);
      case SetGpsInfo::code: return SetGpsInfo::serve(impl, in, out);
      case SetPower::code: return SetPower::serve(impl, in, out);
      case RequestRegistration::code: return RequestRegistration::serve(impl, in, out);
      case SetIndicationFilter::code: return SetIndicationFilter::serve(impl, in, out);
      case GetSignalStrength::code: return GetSignalStrength::serve(impl, in, out);
      case GetRegistrationState::code: return GetRegistrationState::serve(impl, in, out);
      case GetProtocolStackVersion::code: return GetProtocolStackVersion::serve(impl, in, out);
      // Two-way, unlike the request methods around it. A client that waits for this call to
      // succeed before it sends dial knows that the service has already run setCallback by then.
      case SetCallback::code: return SetCallback::serve(impl, in, out);
      case TestTtCp::code: return TestTtCp::serve(impl, in, out);
      case TestTtPdet::code: return TestTtPdet::serve(impl, in, out);
      case TestTtPa::code: return TestTtPa::serve(impl, in, out);
      case TestTtRssi::code: return TestTtRssi::serve(impl, in, out);
      case ConfigSignalInfo::code: return ConfigSignalInfo::serve(impl, in, out);
      case SendAtMsg::code: return SendAtMsg::serve(impl, in, out);
      // Takes no input arguments, so the value travels only in the reply parcel. That is why it
      // has to be two-way: a oneway transaction has no reply to carry an int32_t back.
      case GetSatType::code: return GetSatType::serve(impl, in, out);
      case StartDtmf::code: return StartDtmf::serve(impl, in, out);
      case StopDtmf::code: return StopDtmf::serve(impl, in, out);
      case GetRadioState::code: return GetRadioState::serve(impl, in, out);
      case TestChipSat::code: return TestChipSat::serve(impl, in, out);
      case BdSendData::code: return BdSendData::serve(impl, in, out);
      case BdSetCallback::code: return BdSetCallback::serve(impl, in, out);
      case BdEphSendData::code: return BdEphSendData::serve(impl, in, out);
    }
    // clang-format on
    return STATUS_UNKNOWN_TRANSACTION;
  });
}

// Names the interface to the binder runtime, so both processes must use exactly this text. It is
// initialized with a string literal, which happens before any dynamic initialization, so it is
// already set when binder_class is built from it.
const char* I::descriptor = "vendor.zelto.hardware.ztchipsrvsat.IZtChipSrvSat";

static AIBinder_Class* binder_class = internal::defineClass(
    I::descriptor, _aidl_vendor_zelto_hardware_ztchipsrvsat_IZtChipSrvSat_onTransact);

// One slot for the whole process, shared by all proxies of this interface. It stays null until
// setDefaultImpl stores something.
std::shared_ptr<I> I::default_impl = nullptr;

I::IZtChipSrvSat() = default;
I::~IZtChipSrvSat() = default;

std::shared_ptr<I> I::fromBinder(const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<I, BpZtChipSrvSat>(binder, binder_class);
}
// Writes the interface as a binder reference, not as a copy of the object's state. What the
// receiver gets leads back to this same instance.
binder_status_t I::writeToParcel(AParcel* parcel, const std::shared_ptr<I>& instance) {
  return internal::writeInterface(parcel, instance);
}
// The counterpart of writeToParcel. Parcels are read in the order they were written, so this must
// be called at the same position at which the interface was put in.
binder_status_t I::readFromParcel(const AParcel* parcel, std::shared_ptr<I>* instance) {
  return internal::readInterface(parcel, instance);
}
// Hands the static slot and the candidate to the helper and passes its verdict on. Callers should
// look at the result and not assume that the slot now holds impl.
bool I::setDefaultImpl(const std::shared_ptr<I>& impl) {
  return internal::setDefault(default_impl, impl);
}
// Returns a reference to the slot itself, with no lock and no copy. A caller that keeps the
// reference sees later changes to the slot; copying the shared_ptr is what takes a share in the
// ownership.
const std::shared_ptr<I>& I::getDefaultImpl() {
  return default_impl;
}

// Proxy.
BpZtChipSrvSat::BpZtChipSrvSat(const ::ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpZtChipSrvSat::~BpZtChipSrvSat() = default;

::ndk::ScopedAStatus BpZtChipSrvSat::dial(int32_t in_firstInt, const std::string& in_secondString) {
  // Uses the same alias as the handler's case, so the code and the oneway flag cannot differ
  // between the sending and receiving side. An ok status for a oneway call to another process
  // means that the transaction was handed over, not that dialling worked; the outcome has its own
  // method, dialResponse, on IZtChipSrvSatCallback.
  return Dial::call(this, in_firstInt, in_secondString);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getCurrentCalls(int32_t in_firstInt) {
  return GetCurrentCalls::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::acceptCall(int32_t in_firstInt) {
  return AcceptCall::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::hangupCall(int32_t in_firstInt) {
  return HangupCall::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getLastCallFailCause(int32_t in_firstInt) {
  return GetLastCallFailCause::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::sendUplinkVoice(int32_t in_firstInt,
                                                     const std::vector<uint8_t>& in_secondBytes) {
  // One of four oneway requests for which the callback interface has no matching response method;
  // the others are setGpsInfo, bdSendData and bdEphSendData. The bytes are carried inside the
  // transaction, and the binder buffer is limited and shared by transactions in progress, so large
  // blocks have to be sent in pieces.
  return SendUplinkVoice::call(this, in_firstInt, in_secondBytes);
}
::ndk::ScopedAStatus BpZtChipSrvSat::sendSms(int32_t in_firstInt,
                                             const std::string& in_secondString) {
  return SendSms::call(this, in_firstInt, in_secondString);
}
::ndk::ScopedAStatus BpZtChipSrvSat::setGpsInfo(double in_firstDouble, double in_secondDouble) {
  // Both arguments are doubles, so swapping them compiles and is sent without complaint. The order
  // must follow the interface declaration.
  return SetGpsInfo::call(this, in_firstDouble, in_secondDouble);
}
::ndk::ScopedAStatus BpZtChipSrvSat::setPower(int32_t in_firstInt, int32_t in_secondInt,
                                              int32_t in_thirdInt) {
  return SetPower::call(this, in_firstInt, in_secondInt, in_thirdInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::requestRegistration(int32_t in_firstInt) {
  return RequestRegistration::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::setIndicationFilter(int32_t in_firstInt,
                                                         int32_t in_secondInt) {
  return SetIndicationFilter::call(this, in_firstInt, in_secondInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getSignalStrength(int32_t in_firstInt) {
  return GetSignalStrength::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getRegistrationState(int32_t in_firstInt) {
  return GetRegistrationState::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getProtocolStackVersion(int32_t in_firstInt) {
  return GetProtocolStackVersion::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::setCallback(
    const std::shared_ptr<IZtChipSrvSatCallback>& in_firstCallback) {
  // The argument is itself a binder interface. Passing it gives the service a reference through
  // which it can call back into this process, which is how the oneway requests get their answers.
  return SetCallback::call(this, in_firstCallback);
}
::ndk::ScopedAStatus BpZtChipSrvSat::testTtCp(const std::string& in_firstString,
                                              std::string* _aidl_return) {
  // The input comes first and the output pointer last, the order in which the interface declares
  // them. The calling thread blocks until the service has replied, so a slow test on the other
  // side holds up this thread.
  return TestTtCp::call(this, in_firstString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::testTtPdet(const std::string& in_firstString,
                                                std::string* _aidl_return) {
  return TestTtPdet::call(this, in_firstString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::testTtPa(const std::string& in_firstString,
                                              std::string* _aidl_return) {
  return TestTtPa::call(this, in_firstString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::testTtRssi(const std::string& in_firstString,
                                                std::string* _aidl_return) {
  return TestTtRssi::call(this, in_firstString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::configSignalInfo(int32_t in_firstInt, int32_t in_secondInt,
                                                      const std::vector<int32_t>& in_thirdInts) {
  // The vector may have any length, including zero; the two integers before it are sent as they
  // are, and nothing here checks them against its size.
  return ConfigSignalInfo::call(this, in_firstInt, in_secondInt, in_thirdInts);
}
::ndk::ScopedAStatus BpZtChipSrvSat::sendAtMsg(const std::string& in_firstString,
                                               std::string* _aidl_return) {
  return SendAtMsg::call(this, in_firstString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getSatType(int32_t* _aidl_return) {
  return GetSatType::call(this, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::startDtmf(int32_t in_firstInt,
                                               const std::string& in_secondString) {
  return StartDtmf::call(this, in_firstInt, in_secondString);
}
::ndk::ScopedAStatus BpZtChipSrvSat::stopDtmf(int32_t in_firstInt) {
  return StopDtmf::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getRadioState(int32_t in_firstInt) {
  return GetRadioState::call(this, in_firstInt);
}
::ndk::ScopedAStatus BpZtChipSrvSat::testChipSat(const std::string& in_firstString,
                                                 const std::string& in_secondString,
                                                 const std::string& in_thirdString,
                                                 std::string* _aidl_return) {
  // Three inputs of the same type followed by the output. The compiler cannot notice a changed
  // order among the inputs, so it has to be checked against the interface by hand.
  return TestChipSat::call(this, in_firstString, in_secondString, in_thirdString, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                                const std::vector<uint8_t>& in_thirdBytes) {
  return BdSendData::call(this, in_firstInt, in_secondInt, in_thirdBytes);
}
::ndk::ScopedAStatus BpZtChipSrvSat::bdSetCallback(
    const std::shared_ptr<IBdChipSrvSatCallback>& in_firstCallback) {
  // Takes a different callback interface from setCallback and has its own transaction code, 28
  // against 15. Registering one does not register the other.
  return BdSetCallback::call(this, in_firstCallback);
}
::ndk::ScopedAStatus BpZtChipSrvSat::bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                                   const std::vector<uint8_t>& in_thirdBytes) {
  return BdEphSendData::call(this, in_firstInt, in_secondInt, in_thirdBytes);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getInterfaceVersion(int32_t* _aidl_return) {
  // The helper is given the proxy, because the answer should describe the service at the other
  // end. That may have been built from another version of the interface than this client, so the
  // local kInterfaceVersion would be no substitute.
  return internal::cachedInterfaceVersion<I>(this, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSat::getInterfaceHash(std::string* _aidl_return) {
  return internal::cachedInterfaceHash<I>(this, _aidl_return);
}

// Stub base.
BnZtChipSrvSat::BnZtChipSrvSat() = default;
BnZtChipSrvSat::~BnZtChipSrvSat() = default;

::ndk::ScopedAStatus BnZtChipSrvSat::getInterfaceVersion(int32_t* _aidl_return) {
  // The service side answers from the constant it was compiled with.
  return internal::okWith(_aidl_return, kInterfaceVersion);
}
::ndk::ScopedAStatus BnZtChipSrvSat::getInterfaceHash(std::string* _aidl_return) {
  return internal::okWith(_aidl_return, hash);
}
::ndk::SpAIBinder BnZtChipSrvSat::createBinder() {
  // Wraps this object in a new binder of the registered class. As with other NDK binder objects,
  // the implementation should be created with ndk::SharedRefBase::make, so that shared ownership
  // can be obtained from the raw this pointer.
  return internal::newLocalBinder(binder_class, this);
}

// Default class.
::ndk::ScopedAStatus IZtChipSrvSatDefault::dial(int32_t, const std::string&) {
  // Arguments are ignored and the call fails as if the receiver did not know the method. The same
  // holds for the other calls of this class up to bdEphSendData, so a derived class has to
  // override only what it supports.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getCurrentCalls(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::acceptCall(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::hangupCall(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getLastCallFailCause(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::sendUplinkVoice(int32_t, const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::sendSms(int32_t, const std::string&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::setGpsInfo(double, double) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::setPower(int32_t, int32_t, int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::requestRegistration(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::setIndicationFilter(int32_t, int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getSignalStrength(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getRegistrationState(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getProtocolStackVersion(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::setCallback(
    const std::shared_ptr<IZtChipSrvSatCallback>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::testTtCp(const std::string&, std::string*) {
  // The output pointer is not passed on, so the caller's string keeps its old content. Check the
  // status before reading it.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::testTtPdet(const std::string&, std::string*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::testTtPa(const std::string&, std::string*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::testTtRssi(const std::string&, std::string*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::configSignalInfo(int32_t, int32_t,
                                                            const std::vector<int32_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::sendAtMsg(const std::string&, std::string*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getSatType(int32_t*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::startDtmf(int32_t, const std::string&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::stopDtmf(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getRadioState(int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::testChipSat(const std::string&, const std::string&,
                                                       const std::string&, std::string*) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::bdSendData(int32_t, int32_t,
                                                      const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::bdSetCallback(
    const std::shared_ptr<IBdChipSrvSatCallback>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::bdEphSendData(int32_t, int32_t,
                                                         const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getInterfaceVersion(int32_t* _aidl_return) {
  // Succeeds, unlike the methods above. Published AIDL versions count from 1, so 0 cannot be
  // mistaken for a real one.
  return internal::okWith(_aidl_return, 0);
}
::ndk::ScopedAStatus IZtChipSrvSatDefault::getInterfaceHash(std::string* _aidl_return) {
  return internal::okWith(_aidl_return, std::string());
}
::ndk::SpAIBinder IZtChipSrvSatDefault::asBinder() {
  // There is no binder behind this object, so the result is null and it cannot be sent to another
  // process.
  return ::ndk::SpAIBinder();
}
bool IZtChipSrvSatDefault::isRemote() {
  return false;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
