// The service callback interface: a client implements it and registers it with the chip service
// through setCallback; the service calls it with responses to requests and with indications.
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

  // The response record is the whole message here. The returned ScopedAStatus describes the
  // delivery of this callback, which is separate from what the record says about the request.
  // These virtuals also fix the vtable order of an exported class, so inserting or moving one
  // breaks separately built binaries.
  virtual ::ndk::ScopedAStatus dialResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  // The list may be empty, so do not read the first element unchecked. In a stub the arguments are
  // decoded for the duration of the call, so copy any SatCall that must outlive it.
  virtual ::ndk::ScopedAStatus getCurrentCallsResponse(
      const SatResponseInfo& in_firstResponseInfo, const std::vector<SatCall>& in_secondCalls) = 0;
  // No argument names a call, so an implementation that wants the resulting list has to take it
  // from getCurrentCallsResponse.
  virtual ::ndk::ScopedAStatus acceptCallResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  virtual ::ndk::ScopedAStatus hangupCallResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  // The second record is a reference and therefore present whatever the outcome. Its presence
  // proves nothing, so look at the response record before relying on it.
  virtual ::ndk::ScopedAStatus getLastCallFailCauseResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatLastCallFailCauseInfo& in_secondLastCallFailCauseInfo) = 0;
  // Pairs the response record with a result record, again passed by reference, so there is no null
  // to signal that a result is absent.
  virtual ::ndk::ScopedAStatus sendSmsResponse(const SatResponseInfo& in_firstResponseInfo,
                                               const SatSendSmsResult& in_secondSendSmsResult) = 0;
  virtual ::ndk::ScopedAStatus setPowerResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  virtual ::ndk::ScopedAStatus requestRegistrationResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;
  virtual ::ndk::ScopedAStatus setIndicationFilterResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;
  // Both integers have the same type, so swapping them compiles without a warning. Keep their
  // order identical in the caller, the proxy and the implementation.
  virtual ::ndk::ScopedAStatus getSignalStrengthResponse(
      const SatResponseInfo& in_firstResponseInfo, int32_t in_secondInt, int32_t in_thirdInt) = 0;
  // Uses the same SatRegStateResult as registrationStateChanged, so one handler can process the
  // state whether it was requested or announced.
  virtual ::ndk::ScopedAStatus getRegistrationStateResponse(
      const SatResponseInfo& in_firstResponseInfo,
      const SatRegStateResult& in_secondRegStateResult) = 0;
  // The string is passed by reference and cannot be null, but it can be empty, so absence of text
  // has to be tested with empty().
  virtual ::ndk::ScopedAStatus getProtocolStackVersionResponse(
      const SatResponseInfo& in_firstResponseInfo, const std::string& in_secondString) = 0;
  // The first of the indications: its leading SatIndicationType takes the place of the response
  // record. It brings no call data, so a receiver learns only that something changed and needs
  // getCurrentCallsResponse for the list.
  virtual ::ndk::ScopedAStatus callStateChanged(SatIndicationType in_firstIndicationType) = 0;
  virtual ::ndk::ScopedAStatus callRing(SatIndicationType in_firstIndicationType) = 0;
  // The byte block travels inside the transaction, and Android gives each process a binder buffer
  // of about 1 MB shared by its transactions in progress, so large blocks or many at once can make
  // the call fail.
  virtual ::ndk::ScopedAStatus downloadVoiceIndication(
      SatIndicationType in_firstIndicationType, int32_t in_secondInt,
      const std::vector<uint8_t>& in_thirdBytes) = 0;
  // Three integers in a row can be mixed up without a type error, so match them by position when
  // overriding or forwarding.
  virtual ::ndk::ScopedAStatus newSmsStatusReport(SatIndicationType in_firstIndicationType,
                                                  int32_t in_secondInt, int32_t in_thirdInt,
                                                  int32_t in_fourthInt) = 0;
  // The message arrives as raw bytes with the length held by the vector. A zero byte does not end
  // it, so use size() and not C string functions.
  virtual ::ndk::ScopedAStatus newSms(SatIndicationType in_firstIndicationType,
                                      const std::vector<uint8_t>& in_secondBytes) = 0;
  virtual ::ndk::ScopedAStatus gpsRequireIndication(SatIndicationType in_firstIndicationType) = 0;
  // Mirrors the two integers of getSignalStrengthResponse, but after an indication type, so it can
  // arrive without a matching request.
  virtual ::ndk::ScopedAStatus currentSignalStrength(SatIndicationType in_firstIndicationType,
                                                     int32_t in_secondInt, int32_t in_thirdInt) = 0;
  virtual ::ndk::ScopedAStatus registrationStateChanged(
      SatIndicationType in_firstIndicationType,
      const SatRegStateResult& in_secondRegStateResult) = 0;
  // Placed after the indications, yet still a response: the type of the first argument decides the
  // kind of a method, not its position in the list.
  virtual ::ndk::ScopedAStatus configSignalInfoResponse(
      const SatResponseInfo& in_firstResponseInfo) = 0;
  virtual ::ndk::ScopedAStatus startDtmfResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  virtual ::ndk::ScopedAStatus stopDtmfResponse(const SatResponseInfo& in_firstResponseInfo) = 0;
  // Announces a SatRadioState. getRadioStateResponse delivers the same type behind a response
  // record, so both can feed one piece of stored state.
  virtual ::ndk::ScopedAStatus radioStateChanged(SatIndicationType in_firstIndicationType,
                                                 SatRadioState in_secondRadioState) = 0;
  virtual ::ndk::ScopedAStatus getRadioStateResponse(const SatResponseInfo& in_firstResponseInfo,
                                                     SatRadioState in_secondRadioState) = 0;
  // Answers through the pointer, since the return value is taken by the status. Read the number
  // only if the status is ok. Proxies remember the remote answer in cached_version, and the stub
  // marks its override final so that implementations cannot report a different one.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  // Works like getInterfaceVersion but yields a string, which is why the proxy needs a mutex for
  // its cached copy.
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
