// IZtChipSrvSatCallback: static members, binder class, proxy, stub base, default class and the
// transaction handler. Every method is one line in the proxy and one in the handler; the shared
// work is in call_path.h.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>

#include "call_path.h"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
namespace {
using I = IZtChipSrvSatCallback;
using internal::kOneway;
using internal::kTwoWay;
using internal::Method;

// clang-format off
using DialResponse = Method<&I::dialResponse, 1, kOneway>;
using GetCurrentCallsResponse = Method<&I::getCurrentCallsResponse, 2, kOneway>;
using AcceptCallResponse = Method<&I::acceptCallResponse, 3, kOneway>;
using HangupCallResponse = Method<&I::hangupCallResponse, 4, kOneway>;
using GetLastCallFailCauseResponse = Method<&I::getLastCallFailCauseResponse, 5, kOneway>;
using SendSmsResponse = Method<&I::sendSmsResponse, 6, kOneway>;
using SetPowerResponse = Method<&I::setPowerResponse, 7, kOneway>;
using RequestRegistrationResponse = Method<&I::requestRegistrationResponse, 8, kOneway>;
using SetIndicationFilterResponse = Method<&I::setIndicationFilterResponse, 9, kOneway>;
using GetSignalStrengthResponse = Method<&I::getSignalStrengthResponse, 10, kOneway>;
using GetRegistrationStateResponse = Method<&I::getRegistrationStateResponse, 11, kOneway>;
using GetProtocolStackVersionResponse = Method<&I::getProtocolStackVersionResponse, 12, kOneway>;
using CallStateChanged = Method<&I::callStateChanged, 13, kOneway>;
using CallRing = Method<&I::callRing, 14, kOneway>;
using DownloadVoiceIndication = Method<&I::downloadVoiceIndication, 15, kOneway>;
using NewSmsStatusReport = Method<&I::newSmsStatusReport, 16, kOneway>;
using NewSms = Method<&I::newSms, 17, kOneway>;
using GpsRequireIndication = Method<&I::gpsRequireIndication, 18, kOneway>;
using CurrentSignalStrength = Method<&I::currentSignalStrength, 19, kOneway>;
using RegistrationStateChanged = Method<&I::registrationStateChanged, 20, kOneway>;
using ConfigSignalInfoResponse = Method<&I::configSignalInfoResponse, 21, kOneway>;
using StartDtmfResponse = Method<&I::startDtmfResponse, 22, kOneway>;
using StopDtmfResponse = Method<&I::stopDtmfResponse, 23, kOneway>;
using RadioStateChanged = Method<&I::radioStateChanged, 24, kOneway>;
using GetRadioStateResponse = Method<&I::getRadioStateResponse, 25, kOneway>;
// clang-format on
}  // namespace

// Receives what the service sends to a client, so in a client process it runs on a binder thread
// and not on the thread that made the request. Implementations have to guard state they share with
// the requesting thread. The selection works by code alone: a number without a case drops out of
// the switch and is reported as unknown.
static binder_status_t _aidl_vendor_zelto_hardware_ztchipsrvsat_IZtChipSrvSatCallback_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  // The return statements inside the lambda leave only the lambda; its status goes to
  // internal::onTransact, which produces the handler's final result. The impl pointer is lent for
  // the duration of the call and is not owned here.
  return internal::onTransact<I>(binder, code, out, [&](I* impl) -> binder_status_t {
    // clang-format off
    switch (code) {
      // Numbers here are independent of those in IZtChipSrvSat. Code 1 is dialResponse on this
      // interface and dial on the other, and the descriptor keeps the two apart.
      case DialResponse::code: return DialResponse::serve(impl, in, out);
      case GetCurrentCallsResponse::code: return GetCurrentCallsResponse::serve(impl, in, out);
      case AcceptCallResponse::code: return AcceptCallResponse::serve(impl, in, out);
      case HangupCallResponse::code: return HangupCallResponse::serve(impl, in, out);
      case GetLastCallFailCauseResponse::code: return GetLastCallFailCauseResponse::serve(impl, in, out);
      // Matching a request to its response by number does not work. sendSms is 7 but its response
      // is 6, because sendUplinkVoice (6) has no response, and setPower is 9 against 7 here
      // because setGpsInfo (8) has none either. Only the method names pair up.
      case SendSmsResponse::code: return SendSmsResponse::serve(impl, in, out);
      case SetPowerResponse::code: return SetPowerResponse::serve(impl, in, out);
      case RequestRegistrationResponse::code: return RequestRegistrationResponse::serve(impl, in, out);
      case SetIndicationFilterResponse::code: return SetIndicationFilterResponse::serve(impl, in, out);
      case GetSignalStrengthResponse::code: return GetSignalStrengthResponse::serve(impl, in, out);
      case GetRegistrationStateResponse::code: return GetRegistrationStateResponse::serve(impl, in, out);
      case GetProtocolStackVersionResponse::code: return GetProtocolStackVersionResponse::serve(impl, in, out);
      // From here to registrationStateChanged the first argument is a SatIndicationType instead of
      // a SatResponseInfo: these are events the service raises by itself, not answers to a
      // request. radioStateChanged further down belongs to the same group.
      case CallStateChanged::code: return CallStateChanged::serve(impl, in, out);
      case CallRing::code: return CallRing::serve(impl, in, out);
      case DownloadVoiceIndication::code: return DownloadVoiceIndication::serve(impl, in, out);
      case NewSmsStatusReport::code: return NewSmsStatusReport::serve(impl, in, out);
      case NewSms::code: return NewSms::serve(impl, in, out);
      case GpsRequireIndication::code: return GpsRequireIndication::serve(impl, in, out);
      case CurrentSignalStrength::code: return CurrentSignalStrength::serve(impl, in, out);
      case RegistrationStateChanged::code: return RegistrationStateChanged::serve(impl, in, out);
      // The responses resume here, after the block of indications. New methods have to take the
      // next free number, which is 26, wherever they belong by subject, because renumbering would
      // break peers built with the present codes.
      case ConfigSignalInfoResponse::code: return ConfigSignalInfoResponse::serve(impl, in, out);
      case StartDtmfResponse::code: return StartDtmfResponse::serve(impl, in, out);
      case StopDtmfResponse::code: return StopDtmfResponse::serve(impl, in, out);
      case RadioStateChanged::code: return RadioStateChanged::serve(impl, in, out);
      // Like all the methods of this interface, this one is oneway, so the service does not wait
      // for the client to finish handling it. A failure in the client's implementation is not
      // reported back to the service.
      case GetRadioStateResponse::code: return GetRadioStateResponse::serve(impl, in, out);
    }
    // clang-format on
    return STATUS_UNKNOWN_TRANSACTION;
  });
}

// Differs from the service's descriptor only in the last part. That difference is what stops a
// binder of one interface from being taken for the other.
const char* I::descriptor = "vendor.zelto.hardware.ztchipsrvsat.IZtChipSrvSatCallback";

// Needed even in a process that only sends callbacks, since fromBinder uses it for binders
// received from the client, while createBinder uses it for local implementations. It is set during
// static initialization, so other static initializers must not rely on it being ready.
static AIBinder_Class* binder_class = internal::defineClass(
    I::descriptor, _aidl_vendor_zelto_hardware_ztchipsrvsat_IZtChipSrvSatCallback_onTransact);

// Separate from the slot in IZtChipSrvSat: setting a default for one interface leaves the other
// unchanged.
std::shared_ptr<I> I::default_impl = nullptr;

I::IZtChipSrvSatCallback() = default;
I::~IZtChipSrvSatCallback() = default;

// Turns a raw binder into a typed callback pointer. The result is a shared_ptr, so whoever wants
// to send events later has to keep a copy of it.
std::shared_ptr<I> I::fromBinder(const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<I, BpZtChipSrvSatCallback>(binder, binder_class);
}
// This is the type of the argument of setCallback, so registering a callback is where an instance
// of this interface is put into a parcel.
binder_status_t I::writeToParcel(AParcel* parcel, const std::shared_ptr<I>& instance) {
  return internal::writeInterface(parcel, instance);
}
// Gives its result through the pointer and its success through the status, so the instance should
// be used only after the status has been checked.
binder_status_t I::readFromParcel(const AParcel* parcel, std::shared_ptr<I>* instance) {
  return internal::readInterface(parcel, instance);
}
// The slot is static, so a successful call affects the whole process and not just one proxy.
bool I::setDefaultImpl(const std::shared_ptr<I>& impl) {
  return internal::setDefault(default_impl, impl);
}
// May return a reference to a null pointer, so test it before calling through it.
const std::shared_ptr<I>& I::getDefaultImpl() {
  return default_impl;
}

// Proxy.
BpZtChipSrvSatCallback::BpZtChipSrvSatCallback(const ::ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpZtChipSrvSatCallback::~BpZtChipSrvSatCallback() = default;

::ndk::ScopedAStatus BpZtChipSrvSatCallback::dialResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  // SatResponseInfo comes first in each response method, ahead of any result data. Here it is the
  // only argument, so the outcome of the request has to be read from it.
  return DialResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getCurrentCallsResponse(
    const SatResponseInfo& in_firstResponseInfo, const std::vector<SatCall>& in_secondCalls) {
  // The list is sent in full by value. The receiver gets its own copies of the SatCall entries,
  // and an empty vector is a valid argument.
  return GetCurrentCallsResponse::call(this, in_firstResponseInfo, in_secondCalls);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::acceptCallResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return AcceptCallResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::hangupCallResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return HangupCallResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getLastCallFailCauseResponse(
    const SatResponseInfo& in_firstResponseInfo,
    const SatLastCallFailCauseInfo& in_secondLastCallFailCauseInfo) {
  // The response header and the cause are two separate arguments: the first belongs to the request
  // getLastCallFailCause, the second describes the earlier call. A request can thus succeed while
  // reporting a failed call.
  return GetLastCallFailCauseResponse::call(this, in_firstResponseInfo,
                                            in_secondLastCallFailCauseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::sendSmsResponse(
    const SatResponseInfo& in_firstResponseInfo, const SatSendSmsResult& in_secondSendSmsResult) {
  return SendSmsResponse::call(this, in_firstResponseInfo, in_secondSendSmsResult);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::setPowerResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return SetPowerResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::requestRegistrationResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return RequestRegistrationResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::setIndicationFilterResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return SetIndicationFilterResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getSignalStrengthResponse(
    const SatResponseInfo& in_firstResponseInfo, int32_t in_secondInt, int32_t in_thirdInt) {
  // The two integers have the same types and positions as in currentSignalStrength, so a client
  // can treat the requested and the unrequested report with the same code after the first
  // argument.
  return GetSignalStrengthResponse::call(this, in_firstResponseInfo, in_secondInt, in_thirdInt);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getRegistrationStateResponse(
    const SatResponseInfo& in_firstResponseInfo, const SatRegStateResult& in_secondRegStateResult) {
  // Carries the same SatRegStateResult as registrationStateChanged. A client can fetch the state
  // once with getRegistrationState and then follow the indications.
  return GetRegistrationStateResponse::call(this, in_firstResponseInfo, in_secondRegStateResult);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getProtocolStackVersionResponse(
    const SatResponseInfo& in_firstResponseInfo, const std::string& in_secondString) {
  return GetProtocolStackVersionResponse::call(this, in_firstResponseInfo, in_secondString);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::callStateChanged(
    SatIndicationType in_firstIndicationType) {
  // Says that something changed but not what: no call data is passed. A client that needs details
  // has to send getCurrentCalls and wait for getCurrentCallsResponse.
  return CallStateChanged::call(this, in_firstIndicationType);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::callRing(SatIndicationType in_firstIndicationType) {
  return CallRing::call(this, in_firstIndicationType);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::downloadVoiceIndication(
    SatIndicationType in_firstIndicationType, int32_t in_secondInt,
    const std::vector<uint8_t>& in_thirdBytes) {
  // The counterpart of sendUplinkVoice in the other direction, with the same integer and byte
  // vector after the indication type. Oneway calls to the same binder object are delivered in the
  // order they were sent, so successive blocks do not overtake each other.
  return DownloadVoiceIndication::call(this, in_firstIndicationType, in_secondInt, in_thirdBytes);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::newSmsStatusReport(
    SatIndicationType in_firstIndicationType, int32_t in_secondInt, int32_t in_thirdInt,
    int32_t in_fourthInt) {
  // Three integers in a row, which the compiler cannot tell apart; keep them in the order of the
  // interface declaration.
  return NewSmsStatusReport::call(this, in_firstIndicationType, in_secondInt, in_thirdInt,
                                  in_fourthInt);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::newSms(SatIndicationType in_firstIndicationType,
                                                    const std::vector<uint8_t>& in_secondBytes) {
  // The message is passed as raw bytes, while sendSms takes a string, so the content of one cannot
  // be handed to the other without conversion.
  return NewSms::call(this, in_firstIndicationType, in_secondBytes);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::gpsRequireIndication(
    SatIndicationType in_firstIndicationType) {
  // Has no data beyond the indication type. The method that takes position data, as two doubles,
  // is setGpsInfo on IZtChipSrvSat, and it has no response method of its own.
  return GpsRequireIndication::call(this, in_firstIndicationType);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::currentSignalStrength(
    SatIndicationType in_firstIndicationType, int32_t in_secondInt, int32_t in_thirdInt) {
  return CurrentSignalStrength::call(this, in_firstIndicationType, in_secondInt, in_thirdInt);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::registrationStateChanged(
    SatIndicationType in_firstIndicationType, const SatRegStateResult& in_secondRegStateResult) {
  return RegistrationStateChanged::call(this, in_firstIndicationType, in_secondRegStateResult);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::configSignalInfoResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return ConfigSignalInfoResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::startDtmfResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return StartDtmfResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::stopDtmfResponse(
    const SatResponseInfo& in_firstResponseInfo) {
  return StopDtmfResponse::call(this, in_firstResponseInfo);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::radioStateChanged(
    SatIndicationType in_firstIndicationType, SatRadioState in_secondRadioState) {
  // Both arguments are small values passed by copy, so nothing has to outlive the call.
  return RadioStateChanged::call(this, in_firstIndicationType, in_secondRadioState);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getRadioStateResponse(
    const SatResponseInfo& in_firstResponseInfo, SatRadioState in_secondRadioState) {
  // Answers getRadioState and shares the code 25 with it, which is a coincidence of the two lists
  // and not a rule to build on.
  return GetRadioStateResponse::call(this, in_firstResponseInfo, in_secondRadioState);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getInterfaceVersion(int32_t* _aidl_return) {
  // Asked on the service side, this is about the client's callback object. It lets a service find
  // out whether an older client knows a newer callback method before relying on it.
  return internal::cachedInterfaceVersion<I>(this, _aidl_return);
}
::ndk::ScopedAStatus BpZtChipSrvSatCallback::getInterfaceHash(std::string* _aidl_return) {
  return internal::cachedInterfaceHash<I>(this, _aidl_return);
}

// Stub base.
BnZtChipSrvSatCallback::BnZtChipSrvSatCallback() = default;
BnZtChipSrvSatCallback::~BnZtChipSrvSatCallback() = default;

::ndk::ScopedAStatus BnZtChipSrvSatCallback::getInterfaceVersion(int32_t* _aidl_return) {
  // Answers for the implementation in this process, without a transaction.
  return internal::okWith(_aidl_return, kInterfaceVersion);
}
::ndk::ScopedAStatus BnZtChipSrvSatCallback::getInterfaceHash(std::string* _aidl_return) {
  // The hash identifies the exact interface definition, so it can tell apart two builds that
  // report the same version number.
  return internal::okWith(_aidl_return, hash);
}
::ndk::SpAIBinder BnZtChipSrvSatCallback::createBinder() {
  // Passes binder_class of this source, so that transactions on the new binder arrive at the
  // callback handler above and not at that of the service interface.
  return internal::newLocalBinder(binder_class, this);
}

// Default class.
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::dialResponse(const SatResponseInfo&) {
  // A client can derive from this class to handle just a few events, but the resulting object has
  // no binder of its own. A callback that is to be registered with the service has to derive from
  // BnZtChipSrvSatCallback instead.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getCurrentCallsResponse(
    const SatResponseInfo&, const std::vector<SatCall>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::acceptCallResponse(const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::hangupCallResponse(const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getLastCallFailCauseResponse(
    const SatResponseInfo&, const SatLastCallFailCauseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::sendSmsResponse(const SatResponseInfo&,
                                                                   const SatSendSmsResult&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::setPowerResponse(const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::requestRegistrationResponse(
    const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::setIndicationFilterResponse(
    const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getSignalStrengthResponse(const SatResponseInfo&,
                                                                             int32_t, int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getRegistrationStateResponse(
    const SatResponseInfo&, const SatRegStateResult&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getProtocolStackVersionResponse(
    const SatResponseInfo&, const std::string&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::callStateChanged(SatIndicationType) {
  // Indications are refused in the same way as responses, so an event that a derived class does
  // not override is dropped with an error status and without any other effect.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::callRing(SatIndicationType) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::downloadVoiceIndication(
    SatIndicationType, int32_t, const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::newSmsStatusReport(SatIndicationType, int32_t,
                                                                      int32_t, int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::newSms(SatIndicationType,
                                                          const std::vector<uint8_t>&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::gpsRequireIndication(SatIndicationType) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::currentSignalStrength(SatIndicationType, int32_t,
                                                                         int32_t) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::registrationStateChanged(
    SatIndicationType, const SatRegStateResult&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::configSignalInfoResponse(
    const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::startDtmfResponse(const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::stopDtmfResponse(const SatResponseInfo&) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::radioStateChanged(SatIndicationType,
                                                                     SatRadioState) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getRadioStateResponse(const SatResponseInfo&,
                                                                         SatRadioState) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getInterfaceVersion(int32_t* _aidl_return) {
  // Reports success with version 0, so the caller's variable is written here although the event
  // methods of this class fail.
  return internal::okWith(_aidl_return, 0);
}
::ndk::ScopedAStatus IZtChipSrvSatCallbackDefault::getInterfaceHash(std::string* _aidl_return) {
  // The empty hash goes with version 0: neither describes a real interface definition.
  return internal::okWith(_aidl_return, std::string());
}
::ndk::SpAIBinder IZtChipSrvSatCallbackDefault::asBinder() {
  // Returns a new empty holder on each call, so callers must test for null before they use the
  // binder.
  return ::ndk::SpAIBinder();
}
bool IZtChipSrvSatCallbackDefault::isRemote() {
  // Calls on this object are plain virtual calls in the same process.
  return false;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
