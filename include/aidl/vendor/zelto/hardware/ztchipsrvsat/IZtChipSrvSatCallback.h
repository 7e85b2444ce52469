// The service callback interface: a client implements it and registers it with the chip service
// through setCallback; the service calls it with responses to requests and with indications.
//
// The library carries every value without meaning; the comment above each method says what its
// parameters carry by the example chip service's conventions (examples/common/method_guide.cpp,
// <ztchipsrvsat/chip_conventions.h>), which a test keeps these comments in step with.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatIndicationType.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatLastCallFailCauseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRadioState.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRegStateResult.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatSendSmsResult.h>
#include <android/binder_interface_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// Both ends of the callback channel share one abstract type here, so code holding a shared_ptr to
// it need not know what stands behind it. The Bp class turns a call into a transaction, the Bn
// class is the base on which a receiver implements the same methods, and the Default class answers
// where a remote side lacks one. Responses lead with a SatResponseInfo and indications with a
// SatIndicationType, with any payload after it. The default implementation sits in one static slot
// common to all proxies, while version and hash are cached separately in each proxy.
class ZTCHIPSRVSAT_EXPORT IZtChipSrvSatCallback : public ::ndk::ICInterface {
 public:
  static const char* descriptor;
  // As an inline variable it has one instance across all sources that include the header. It is
  // built at run time, so static initialisers in other sources should not count on it being ready.
  static inline const std::string hash = kInterfaceHash;

  IZtChipSrvSatCallback();
  virtual ~IZtChipSrvSatCallback();

  // A static factory, because the caller has only a binder and no interface object yet. The result
  // is typed as the interface, so check it for null before calling through it.
  static std::shared_ptr<IZtChipSrvSatCallback> fromBinder(const ::ndk::SpAIBinder& binder);
  // Static and taking a shared_ptr, unlike the member function of a record such as SatCall,
  // because what crosses the process boundary is a reference to a live object and not a copy of
  // its contents.
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IZtChipSrvSatCallback>& instance);
  // The counterpart of writeToParcel: the object comes back through the out pointer and the return
  // value carries only the parcel status, so test the status before using the instance.
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IZtChipSrvSatCallback>* instance);
  // Success is reported as a plain bool and not as a binder status, so a caller that depends on
  // the fallback has to check it.
  static bool setDefaultImpl(const std::shared_ptr<IZtChipSrvSatCallback>& impl);
  // Returns a reference to a shared_ptr, which adds no owner by itself. Copy the pointer if the
  // implementation must stay alive beyond the immediate use.
  static const std::shared_ptr<IZtChipSrvSatCallback>& getDefaultImpl();

  // One-way: answers dial.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus dialResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers getCurrentCalls.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondCalls (calls): one SatCall per call: firstInt the call's index, counted by the
  //     service from 1; secondBool true when the call came in, false when this side dialed;
  //     thirdInt the state: 0 active, 2 dialing, 4 incoming; fourthInt the number type: 145
  //     international (+...), 129 other; fifthBool true for a voice call (every call of the
  //     simulation); sixthString the other side's number; seventhInt 0 (unused by the example);
  //     eighthInt 0 (unused by the example); ninthInt 0 (unused by the example)
  virtual ::ndk::ScopedAStatus getCurrentCallsResponse(
      const SatResponseInfo& in_firstResponseInfo, const std::vector<SatCall>& in_secondCalls) = 0;

  // One-way: answers acceptCall.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers hangupCall.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers getLastCallFailCause.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondLastCallFailCauseInfo (cause): SatLastCallFailCauseInfo: firstInt why the last call
  //     ended or failed: 16 normal clearing, 21 radio off, 0 none yet; secondInt 0 (unused by the
  //     example)
  virtual ::ndk::ScopedAStatus getLastCallFailCauseResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatLastCallFailCauseInfo& in_secondLastCallFailCauseInfo) = 0;

  // One-way: answers sendSms.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondSendSmsResult (result): SatSendSmsResult: firstInt the message reference, which
  //     newSmsStatusReport repeats; 0 on an error; secondInt 0 (unused by the example)
  virtual ::ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& in_firstResponseInfo,
                                               const SatSendSmsResult& in_secondSendSmsResult) = 0;

  // One-way: answers setPower.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers requestRegistration.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus requestRegistrationResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers setIndicationFilter.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus setIndicationFilterResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers getSignalStrength.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondInt (strength): 0 to 31, as AT+CSQ counts; 0 on an error
  //   in_thirdInt (quality): always 0 in the simulation
  virtual ::ndk::ScopedAStatus getSignalStrengthResponse(
      const SatResponseInfo& in_firstResponseInfo, int32_t in_secondInt, int32_t in_thirdInt) = 0;

  // One-way: answers getRegistrationState.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondRegStateResult (state): SatRegStateResult: firstInt 1 registered, 0 not registered;
  //     secondInt 0 (unused by the example); cellIdentity the cell while registered, all 0
  //     otherwise
  virtual ::ndk::ScopedAStatus getRegistrationStateResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatRegStateResult& in_secondRegStateResult) = 0;

  // One-way: answers getProtocolStackVersion.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondString (version): the stack's version text
  virtual ::ndk::ScopedAStatus getProtocolStackVersionResponse(
      const SatResponseInfo& in_firstResponseInfo, const std::string& in_secondString) = 0;

  // One-way: a call started, was answered or ended; getCurrentCalls tells which. Passes the
  // indication filter while its bit 1 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  virtual ::ndk::ScopedAStatus callStateChanged(SatIndicationType in_firstIndicationType) = 0;

  // One-way: an incoming call rings (acceptCall answers it). Passes the indication filter while its
  // bit 1 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  virtual ::ndk::ScopedAStatus callRing(SatIndicationType in_firstIndicationType) = 0;

  // One-way: voice data of a call. Passes the indication filter while its bit 1 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondInt (call): the call's index
  //   in_thirdBytes (voice): the voice data, hex
  virtual ::ndk::ScopedAStatus downloadVoiceIndication(
      SatIndicationType in_firstIndicationType, int32_t in_secondInt,
      const std::vector<uint8_t>& in_thirdBytes) = 0;

  // One-way: a sent SMS was delivered. Passes the indication filter while its bit 8 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondInt (messageRef): the reference sendSmsResponse gave
  //   in_thirdInt (status): 0 delivered
  //   in_fourthInt (error): 0 none
  virtual ::ndk::ScopedAStatus newSmsStatusReport(SatIndicationType in_firstIndicationType,
                                                  int32_t in_secondInt, int32_t in_thirdInt,
                                                  int32_t in_fourthInt) = 0;

  // One-way: an SMS came in. Passes the indication filter while its bit 8 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondBytes (pdu): the message, hex
  virtual ::ndk::ScopedAStatus newSms(SatIndicationType in_firstIndicationType,
                                      const std::vector<uint8_t>& in_secondBytes) = 0;

  // One-way: the network wants the terminal's position: answer with setGpsInfo. Passes the
  // indication filter while its bit 4 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  virtual ::ndk::ScopedAStatus gpsRequireIndication(SatIndicationType in_firstIndicationType) = 0;

  // One-way: the signal, periodically (configSignalInfo) or when it changes. Passes the indication
  // filter while its bit 2 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondInt (strength): 0 to 31
  //   in_thirdInt (quality): always 0 in the simulation
  virtual ::ndk::ScopedAStatus currentSignalStrength(SatIndicationType in_firstIndicationType,
                                                     int32_t in_secondInt, int32_t in_thirdInt) = 0;

  // One-way: the registration changed. Passes the indication filter while its bit 4 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondRegStateResult (state): SatRegStateResult, as in getRegistrationStateResponse
  virtual ::ndk::ScopedAStatus registrationStateChanged(
      SatIndicationType in_firstIndicationType,
      const SatRegStateResult& in_secondRegStateResult) = 0;

  // One-way: answers configSignalInfo.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus configSignalInfoResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers startDtmf.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: answers stopDtmf.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  virtual ::ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& in_firstResponseInfo) = 0;

  // One-way: the radio was turned on or off. Passes the indication filter while its bit 4 is set.
  //   in_firstIndicationType (type): SatIndicationType; always 0 (unsolicited) from the example
  //   in_secondRadioState (radioState): SatRadioState: 1 on, 0 off
  virtual ::ndk::ScopedAStatus radioStateChanged(SatIndicationType in_firstIndicationType,
                                                 SatRadioState in_secondRadioState) = 0;

  // One-way: answers getRadioState.
  //   in_firstResponseInfo (info): the response's serial, first and error (see SatResponseInfo)
  //   in_secondRadioState (radioState): SatRadioState: 1 on, 0 off
  virtual ::ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& in_firstResponseInfo,
                                                     SatRadioState in_secondRadioState) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;

 private:
  // A plain shared_ptr: assigning it while another thread reads it is a data race unless something
  // else orders the two. Installing the default before proxies are in use provides that order.
  static std::shared_ptr<IZtChipSrvSatCallback> default_impl;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION, version 0 and an empty hash; install it,
// or a class derived from it, with setDefaultImpl to handle methods that a remote side lacks.
class ZTCHIPSRVSAT_EXPORT IZtChipSrvSatCallbackDefault : public IZtChipSrvSatCallback {
 public:
  ::ndk::ScopedAStatus dialResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getCurrentCallsResponse(const SatResponseInfo& in_firstResponseInfo,
                                               const std::vector<SatCall>& in_secondCalls) override;
  ::ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getLastCallFailCauseResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatLastCallFailCauseInfo& in_secondLastCallFailCauseInfo) override;
  ::ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& in_firstResponseInfo,
                                       const SatSendSmsResult& in_secondSendSmsResult) override;
  ::ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus requestRegistrationResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus setIndicationFilterResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getSignalStrengthResponse(const SatResponseInfo& in_firstResponseInfo,
                                                 int32_t in_secondInt,
                                                 int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus getRegistrationStateResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatRegStateResult& in_secondRegStateResult) override;
  ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& in_firstResponseInfo,
                                                       const std::string& in_secondString) override;
  ::ndk::ScopedAStatus callStateChanged(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus callRing(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus downloadVoiceIndication(SatIndicationType in_firstIndicationType,
                                               int32_t in_secondInt,
                                               const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus newSmsStatusReport(SatIndicationType in_firstIndicationType,
                                          int32_t in_secondInt, int32_t in_thirdInt,
                                          int32_t in_fourthInt) override;
  ::ndk::ScopedAStatus newSms(SatIndicationType in_firstIndicationType,
                              const std::vector<uint8_t>& in_secondBytes) override;
  ::ndk::ScopedAStatus gpsRequireIndication(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus currentSignalStrength(SatIndicationType in_firstIndicationType,
                                             int32_t in_secondInt, int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus registrationStateChanged(
      SatIndicationType in_firstIndicationType,
      const SatRegStateResult& in_secondRegStateResult) override;
  ::ndk::ScopedAStatus configSignalInfoResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus radioStateChanged(SatIndicationType in_firstIndicationType,
                                         SatRadioState in_secondRadioState) override;
  ::ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& in_firstResponseInfo,
                                             SatRadioState in_secondRadioState) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
  ::ndk::SpAIBinder asBinder() override;
  // With asBinder, this fills the pure virtuals that ICInterface leaves open. The proxy and the
  // stub inherit theirs from BpCInterface and BnCInterface; without these two overrides the
  // default class would stay abstract.
  bool isRemote() override;
};

// Client proxy: each method is one transaction on the remote binder. Safe to call from any thread.
class ZTCHIPSRVSAT_EXPORT BpZtChipSrvSatCallback
    : public ::ndk::BpCInterface<IZtChipSrvSatCallback> {
 public:
  // Explicit, so a binder does not silently convert to a proxy. The base class keeps its own
  // SpAIBinder, a strong reference that lasts until the proxy is destroyed.
  explicit BpZtChipSrvSatCallback(const ::ndk::SpAIBinder& binder);
  virtual ~BpZtChipSrvSatCallback();

  ::ndk::ScopedAStatus dialResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getCurrentCallsResponse(const SatResponseInfo& in_firstResponseInfo,
                                               const std::vector<SatCall>& in_secondCalls) override;
  ::ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getLastCallFailCauseResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatLastCallFailCauseInfo& in_secondLastCallFailCauseInfo) override;
  ::ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& in_firstResponseInfo,
                                       const SatSendSmsResult& in_secondSendSmsResult) override;
  ::ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus requestRegistrationResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus setIndicationFilterResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus getSignalStrengthResponse(const SatResponseInfo& in_firstResponseInfo,
                                                 int32_t in_secondInt,
                                                 int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus getRegistrationStateResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatRegStateResult& in_secondRegStateResult) override;
  ::ndk::ScopedAStatus getProtocolStackVersionResponse(const SatResponseInfo& in_firstResponseInfo,
                                                       const std::string& in_secondString) override;
  ::ndk::ScopedAStatus callStateChanged(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus callRing(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus downloadVoiceIndication(SatIndicationType in_firstIndicationType,
                                               int32_t in_secondInt,
                                               const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus newSmsStatusReport(SatIndicationType in_firstIndicationType,
                                          int32_t in_secondInt, int32_t in_thirdInt,
                                          int32_t in_fourthInt) override;
  ::ndk::ScopedAStatus newSms(SatIndicationType in_firstIndicationType,
                              const std::vector<uint8_t>& in_secondBytes) override;
  ::ndk::ScopedAStatus gpsRequireIndication(SatIndicationType in_firstIndicationType) override;
  ::ndk::ScopedAStatus currentSignalStrength(SatIndicationType in_firstIndicationType,
                                             int32_t in_secondInt, int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus registrationStateChanged(
      SatIndicationType in_firstIndicationType,
      const SatRegStateResult& in_secondRegStateResult) override;
  ::ndk::ScopedAStatus configSignalInfoResponse(
      const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& in_firstResponseInfo) override;
  ::ndk::ScopedAStatus radioStateChanged(SatIndicationType in_firstIndicationType,
                                         SatRadioState in_secondRadioState) override;
  ::ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& in_firstResponseInfo,
                                             SatRadioState in_secondRadioState) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;

  // What the remote side reported: -1 and "-1" until the first successful meta call.
  std::atomic<int32_t> cached_version{-1};
  // A std::string cannot be read while another thread writes it, so unlike the atomic version it
  // must be accessed under cached_hash_mutex.
  std::string cached_hash = "-1";
  // Belongs to one proxy, as do both cached values: a second proxy for the same binder starts
  // again at -1 and asks for itself.
  std::mutex cached_hash_mutex;
};

// Stub base: an implementation derives from it and provides the methods. The platform calls them
// on its binder threads, several at once.
class ZTCHIPSRVSAT_EXPORT BnZtChipSrvSatCallback
    : public ::ndk::BnCInterface<IZtChipSrvSatCallback> {
 public:
  // The stub still has the response and indication methods pure, so only a derived class can be
  // instantiated.
  BnZtChipSrvSatCallback();
  virtual ~BnZtChipSrvSatCallback();

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
