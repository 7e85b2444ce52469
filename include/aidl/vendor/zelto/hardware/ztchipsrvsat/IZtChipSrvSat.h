// The chip service interface: the service implements it (derived from BnZtChipSrvSat) and
// publishes its binder; clients call it through BpZtChipSrvSat.
//
// The library carries every value without meaning; the comment above each method says what its
// parameters carry by the example chip service's conventions (examples/common/method_guide.cpp,
// <ztchipsrvsat/chip_conventions.h>), which a test keeps these comments in step with.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <android/binder_interface_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// Declares one set of calls in four roles: an abstract interface, a fallback implementation, a
// client proxy and a service stub. A client obtains an interface pointer through fromBinder and
// calls it; a proxy turns the call into a transaction, and the stub side hands it to the class
// derived from BnZtChipSrvSat. The outcome comes back as a ScopedAStatus, plus an output pointer
// where the method has a result. Two registration methods pass callback interfaces the other way,
// so the service can call its client. The stub seals the version and hash methods, leaving the
// rest to the implementation. A new pure method here must also be overridden in the fallback and
// the proxy, or those classes become abstract.
class ZTCHIPSRVSAT_EXPORT IZtChipSrvSat : public ::ndk::ICInterface {
 public:
  // The interface name that binder compares when a remote binder is associated with a class.
  // Client and service must be built with the same text, or the association fails.
  static const char* descriptor;
  // Built from the same constant as the callback interface's hash, so the two carry equal text. As
  // an inline variable it can sit in a header that many source files include and still be one
  // object.
  static inline const std::string hash = kInterfaceHash;

  IZtChipSrvSat();
  // The first virtual function here that is neither pure nor inline. Under the Itanium C++ ABI,
  // which Android uses, the source file that defines it is therefore the one that emits the vtable
  // and type information.
  virtual ~IZtChipSrvSat();

  // The handle is taken by const reference, so the caller keeps its own reference to the binder.
  // Test the returned pointer before use: a binder of another interface cannot be used as this
  // one.
  static std::shared_ptr<IZtChipSrvSat> fromBinder(const ::ndk::SpAIBinder& binder);
  // Forms a pair with readFromParcel. Parcel entries carry no names, so the receiver must read
  // them in exactly the order in which they were written.
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IZtChipSrvSat>& instance);
  // The pointer arrives in *instance while the return value tells only of success or failure;
  // check the status before using the pointer.
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IZtChipSrvSat>* instance);
  // The bool is the caller's only report of whether the implementation was accepted, so do not
  // drop it.
  static bool setDefaultImpl(const std::shared_ptr<IZtChipSrvSat>& impl);
  // Returns a reference, not a copy, so the call itself takes no share in the object. Copy the
  // pointer to keep the object alive on its own account.
  static const std::shared_ptr<IZtChipSrvSat>& getDefaultImpl();

  // One-way, answered by dialResponse: places a voice call to number; the simulated far end answers
  // at once, so the call is active and callStateChanged follows.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondString (number): the number to call: digits, +, * and #
  virtual ::ndk::ScopedAStatus dial(int32_t in_firstInt, const std::string& in_secondString) = 0;

  // One-way, answered by getCurrentCallsResponse: lists the calls the simulation holds.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getCurrentCalls(int32_t in_firstInt) = 0;

  // One-way, answered by acceptCallResponse: answers the ringing incoming call (testChipSat ring
  // makes one ring); callStateChanged follows.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus acceptCall(int32_t in_firstInt) = 0;

  // One-way, answered by hangupCallResponse: ends a call; callStateChanged follows.
  //   in_firstInt (callIndex): the call's index (getCurrentCalls lists them); the response echoes
  //     it as first=
  virtual ::ndk::ScopedAStatus hangupCall(int32_t in_firstInt) = 0;

  // One-way, answered by getLastCallFailCauseResponse: why the last call ended or failed: 16 normal
  // clearing, 21 radio off, 0 none yet.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getLastCallFailCause(int32_t in_firstInt) = 0;

  // One-way: sends voice data on an active call; the simulation loops it back as
  // downloadVoiceIndication.
  //   in_firstInt (callIndex): the index of an active call
  //   in_secondBytes (voice): the voice data
  virtual ::ndk::ScopedAStatus sendUplinkVoice(int32_t in_firstInt,
                                               const std::vector<uint8_t>& in_secondBytes) = 0;

  // One-way, answered by sendSmsResponse: sends an SMS; the simulated network delivers it at once
  // and newSmsStatusReport follows.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondString (pdu): the message, not empty
  virtual ::ndk::ScopedAStatus sendSms(int32_t in_firstInt, const std::string& in_secondString) = 0;

  // One-way: gives the terminal's position, which registration wants; a position out of range is
  // ignored.
  //   in_firstDouble (latitude): degrees, -90 to 90
  //   in_secondDouble (longitude): degrees, -180 to 180
  virtual ::ndk::ScopedAStatus setGpsInfo(double in_firstDouble, double in_secondDouble) = 0;

  // One-way, answered by setPowerResponse: turns the radio on or off; radioStateChanged follows
  // when it changes.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondInt (on): 1 on, 0 off
  //   in_thirdInt (reason): any int32; the example ignores it
  virtual ::ndk::ScopedAStatus setPower(int32_t in_firstInt, int32_t in_secondInt,
                                        int32_t in_thirdInt) = 0;

  // One-way, answered by requestRegistrationResponse: registers with the satellite network;
  // registrationStateChanged follows, and gpsRequireIndication when no position was given yet.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus requestRegistration(int32_t in_firstInt) = 0;

  // One-way, answered by setIndicationFilterResponse: chooses which indications reach the
  // callbacks, for every client of the service at once (see `help conventions`); responses always
  // pass.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondInt (filter): a mask of the filter bits: 1 call, 2 signal, 4 network, 8 sms; 15 all
  virtual ::ndk::ScopedAStatus setIndicationFilter(int32_t in_firstInt, int32_t in_secondInt) = 0;

  // One-way, answered by getSignalStrengthResponse: the current signal.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getSignalStrength(int32_t in_firstInt) = 0;

  // One-way, answered by getRegistrationStateResponse: whether the chip is registered, and its
  // cell.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getRegistrationState(int32_t in_firstInt) = 0;

  // One-way, answered by getProtocolStackVersionResponse: the version of the chip's protocol stack.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getProtocolStackVersion(int32_t in_firstInt) = 0;

  // Two-way: registers this process's callback for responses and indications (null removes it).
  //   in_firstCallback (callback): the callback that hears responses and indications, or null to
  //     remove it (the CLI takes `callback`, its own, which then prints what reaches it, or `null`)
  virtual ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& in_firstCallback) = 0;

  // Two-way: CP self-test: passes and echoes input.
  //   in_firstString (input): any text
  virtual ::ndk::ScopedAStatus testTtCp(const std::string& in_firstString,
                                        std::string* _aidl_return) = 0;

  // Two-way: power detector self-test; the result depends on the radio.
  //   in_firstString (input): any text; ignored
  virtual ::ndk::ScopedAStatus testTtPdet(const std::string& in_firstString,
                                          std::string* _aidl_return) = 0;

  // Two-way: power amplifier self-test; the result depends on the radio.
  //   in_firstString (input): any text; ignored
  virtual ::ndk::ScopedAStatus testTtPa(const std::string& in_firstString,
                                        std::string* _aidl_return) = 0;

  // Two-way: received signal strength in dBm, while the radio is on.
  //   in_firstString (input): any text; ignored
  virtual ::ndk::ScopedAStatus testTtRssi(const std::string& in_firstString,
                                          std::string* _aidl_return) = 0;

  // One-way, answered by configSignalInfoResponse: sets how often currentSignalStrength reports the
  // signal while the radio is on (0 stops the reports).
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondInt (intervalSeconds): 0 to 3600
  //   in_thirdInts (thresholds): signal levels, each 0 to 31; may be empty
  virtual ::ndk::ScopedAStatus configSignalInfo(int32_t in_firstInt, int32_t in_secondInt,
                                                const std::vector<int32_t>& in_thirdInts) = 0;

  // Two-way: runs an AT command and returns its answer: AT, ATI, AT+CSQ and AT+CFUN? are known.
  //   in_firstString (command): the AT command, not empty
  virtual ::ndk::ScopedAStatus sendAtMsg(const std::string& in_firstString,
                                         std::string* _aidl_return) = 0;

  // Two-way: the satellite system: 1 (Tiantong).
  virtual ::ndk::ScopedAStatus getSatType(int32_t* _aidl_return) = 0;

  // One-way, answered by startDtmfResponse: plays DTMF tones on the active call.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  //   in_secondString (digits): 0-9, *, #, A-D
  virtual ::ndk::ScopedAStatus startDtmf(int32_t in_firstInt,
                                         const std::string& in_secondString) = 0;

  // One-way, answered by stopDtmfResponse: stops the DTMF tones.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus stopDtmf(int32_t in_firstInt) = 0;

  // One-way, answered by getRadioStateResponse: whether the radio is on.
  //   in_firstInt (first): any int32; the response echoes it in SatResponseInfo.secondInt (first=)
  virtual ::ndk::ScopedAStatus getRadioState(int32_t in_firstInt) = 0;

  // Two-way: makes the simulation act: ring NUMBER (an incoming call), sms TEXT (an incoming SMS),
  // signal LEVEL (a new signal strength, 0-31).
  //   in_firstString (command): ring, sms or signal
  //   in_secondString (argument): the number, the text or the level
  //   in_thirdString (unused): any text; ignored
  virtual ::ndk::ScopedAStatus testChipSat(const std::string& in_firstString,
                                           const std::string& in_secondString,
                                           const std::string& in_thirdString,
                                           std::string* _aidl_return) = 0;

  // One-way: sends BD data; the example echoes it to every registered BD callback.
  //   in_firstInt (first): any int32, echoed
  //   in_secondInt (second): any int32, echoed
  //   in_thirdBytes (data): the data
  virtual ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                          const std::vector<uint8_t>& in_thirdBytes) = 0;

  // Two-way: registers this process's BD callback (null removes it).
  //   in_firstCallback (callback): the callback that hears BD data, or null to remove it (the CLI:
  //     `callback` or `null`)
  virtual ::ndk::ScopedAStatus bdSetCallback(
      const std::shared_ptr<IBdChipSrvSatCallback>& in_firstCallback) = 0;

  // One-way: sends BD ephemeris data; echoed like bdSendData.
  //   in_firstInt (first): any int32, echoed
  //   in_secondInt (second): any int32, echoed
  //   in_thirdBytes (data): the data
  virtual ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                             const std::vector<uint8_t>& in_thirdBytes) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;

 private:
  // One slot for the whole process, not one per proxy; the callback interface has its own. The
  // shared_ptr keeps an installed object alive until it is replaced or the process ends.
  static std::shared_ptr<IZtChipSrvSat> default_impl;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION, version 0 and an empty hash; install it,
// or a class derived from it, with setDefaultImpl to handle methods that a remote side lacks.
class ZTCHIPSRVSAT_EXPORT IZtChipSrvSatDefault : public IZtChipSrvSat {
 public:
  ::ndk::ScopedAStatus dial(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus getCurrentCalls(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus acceptCall(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus hangupCall(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getLastCallFailCause(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus sendUplinkVoice(int32_t in_firstInt,
                                       const std::vector<uint8_t>& in_secondBytes) override;
  ::ndk::ScopedAStatus sendSms(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus setGpsInfo(double in_firstDouble, double in_secondDouble) override;
  ::ndk::ScopedAStatus setPower(int32_t in_firstInt, int32_t in_secondInt,
                                int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus requestRegistration(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus setIndicationFilter(int32_t in_firstInt, int32_t in_secondInt) override;
  ::ndk::ScopedAStatus getSignalStrength(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getRegistrationState(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& in_firstCallback) override;
  ::ndk::ScopedAStatus testTtCp(const std::string& in_firstString,
                                std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtPdet(const std::string& in_firstString,
                                  std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtPa(const std::string& in_firstString,
                                std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtRssi(const std::string& in_firstString,
                                  std::string* _aidl_return) override;
  ::ndk::ScopedAStatus configSignalInfo(int32_t in_firstInt, int32_t in_secondInt,
                                        const std::vector<int32_t>& in_thirdInts) override;
  ::ndk::ScopedAStatus sendAtMsg(const std::string& in_firstString,
                                 std::string* _aidl_return) override;
  ::ndk::ScopedAStatus getSatType(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus startDtmf(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus stopDtmf(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getRadioState(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus testChipSat(const std::string& in_firstString,
                                   const std::string& in_secondString,
                                   const std::string& in_thirdString,
                                   std::string* _aidl_return) override;
  ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                  const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus bdSetCallback(
      const std::shared_ptr<IBdChipSrvSatCallback>& in_firstCallback) override;
  ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                     const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
  ::ndk::SpAIBinder asBinder() override;
  // The NDK leaves asBinder and isRemote pure in ICInterface. The proxy and stub get them from
  // BpCInterface and BnCInterface, but this class derives from the interface directly and must
  // supply both.
  bool isRemote() override;
};

// Client proxy: each method is one transaction on the remote binder. Safe to call from any thread.
class ZTCHIPSRVSAT_EXPORT BpZtChipSrvSat : public ::ndk::BpCInterface<IZtChipSrvSat> {
 public:
  // Explicit, so a binder handle never turns into a proxy by silent conversion. Create proxies
  // with ndk::SharedRefBase::make, as the NDK requires for interface objects; the base class then
  // holds a strong reference to the binder for the proxy's lifetime.
  explicit BpZtChipSrvSat(const ::ndk::SpAIBinder& binder);
  virtual ~BpZtChipSrvSat();

  ::ndk::ScopedAStatus dial(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus getCurrentCalls(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus acceptCall(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus hangupCall(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getLastCallFailCause(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus sendUplinkVoice(int32_t in_firstInt,
                                       const std::vector<uint8_t>& in_secondBytes) override;
  ::ndk::ScopedAStatus sendSms(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus setGpsInfo(double in_firstDouble, double in_secondDouble) override;
  ::ndk::ScopedAStatus setPower(int32_t in_firstInt, int32_t in_secondInt,
                                int32_t in_thirdInt) override;
  ::ndk::ScopedAStatus requestRegistration(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus setIndicationFilter(int32_t in_firstInt, int32_t in_secondInt) override;
  ::ndk::ScopedAStatus getSignalStrength(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getRegistrationState(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getProtocolStackVersion(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& in_firstCallback) override;
  ::ndk::ScopedAStatus testTtCp(const std::string& in_firstString,
                                std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtPdet(const std::string& in_firstString,
                                  std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtPa(const std::string& in_firstString,
                                std::string* _aidl_return) override;
  ::ndk::ScopedAStatus testTtRssi(const std::string& in_firstString,
                                  std::string* _aidl_return) override;
  ::ndk::ScopedAStatus configSignalInfo(int32_t in_firstInt, int32_t in_secondInt,
                                        const std::vector<int32_t>& in_thirdInts) override;
  ::ndk::ScopedAStatus sendAtMsg(const std::string& in_firstString,
                                 std::string* _aidl_return) override;
  ::ndk::ScopedAStatus getSatType(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus startDtmf(int32_t in_firstInt, const std::string& in_secondString) override;
  ::ndk::ScopedAStatus stopDtmf(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus getRadioState(int32_t in_firstInt) override;
  ::ndk::ScopedAStatus testChipSat(const std::string& in_firstString,
                                   const std::string& in_secondString,
                                   const std::string& in_thirdString,
                                   std::string* _aidl_return) override;
  ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                  const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus bdSetCallback(
      const std::shared_ptr<IBdChipSrvSatCallback>& in_firstCallback) override;
  ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                     const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;

  // What the remote side reported: -1 and "-1" until the first successful meta call.
  std::atomic<int32_t> cached_version{-1};
  // A plain string, unlike the atomic version, so each read or write needs cached_hash_mutex;
  // otherwise one thread could copy the text while another replaces it.
  std::string cached_hash = "-1";
  // Guards cached_hash only. Both members are public, so code outside the class that touches the
  // string must take this lock too.
  std::mutex cached_hash_mutex;
};

// Stub base: an implementation derives from it and provides the methods. The platform calls them
// on its binder threads, several at once.
class ZTCHIPSRVSAT_EXPORT BnZtChipSrvSat : public ::ndk::BnCInterface<IZtChipSrvSat> {
 public:
  // Constructing a stub does not create its binder: BnCInterface calls createBinder when asBinder
  // first needs one. Create implementations with ndk::SharedRefBase::make, since the binder has to
  // share ownership of the object.
  BnZtChipSrvSat();
  // A binder made with the NDK's class helpers holds a strong reference to the implementation.
  // Dropping the service's own shared_ptr is then not enough to get here while a client still
  // holds the binder.
  virtual ~BnZtChipSrvSat();

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
