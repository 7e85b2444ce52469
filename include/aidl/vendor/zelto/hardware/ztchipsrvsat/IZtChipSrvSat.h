// The chip service interface: the service implements it (derived from BnZtChipSrvSat) and
// publishes its binder; clients call it through BpZtChipSrvSat.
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

  // The order of these virtual functions fixes their vtable slots. Since the class is exported,
  // inserting or reordering one breaks callers already compiled against the library. The returned
  // status covers failures of the transaction as well as errors the service reports, so a caller
  // must check it even where nothing else is returned.
  virtual ::ndk::ScopedAStatus dial(int32_t in_firstInt, const std::string& in_secondString) = 0;
  // Has no output parameter despite its name: an OK status says that the request was handled, and
  // brings no list of calls. The same holds for getLastCallFailCause, getSignalStrength,
  // getRegistrationState, getProtocolStackVersion and getRadioState.
  virtual ::ndk::ScopedAStatus getCurrentCalls(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus acceptCall(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus hangupCall(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus getLastCallFailCause(int32_t in_firstInt) = 0;
  // The vector carries its own length, so no separate size is passed. With kernel binder, the
  // transactions in progress in a process share a buffer of about 1 MB, so large payloads must be
  // split by the caller.
  virtual ::ndk::ScopedAStatus sendUplinkVoice(int32_t in_firstInt,
                                               const std::vector<uint8_t>& in_secondBytes) = 0;
  virtual ::ndk::ScopedAStatus sendSms(int32_t in_firstInt, const std::string& in_secondString) = 0;
  // Both arguments have the same type, so a swapped pair compiles without complaint. Keep the
  // order identical in callers, proxy and implementation; setPower and setIndicationFilter need
  // the same care.
  virtual ::ndk::ScopedAStatus setGpsInfo(double in_firstDouble, double in_secondDouble) = 0;
  virtual ::ndk::ScopedAStatus setPower(int32_t in_firstInt, int32_t in_secondInt,
                                        int32_t in_thirdInt) = 0;
  virtual ::ndk::ScopedAStatus requestRegistration(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus setIndicationFilter(int32_t in_firstInt, int32_t in_secondInt) = 0;
  virtual ::ndk::ScopedAStatus getSignalStrength(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus getRegistrationState(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus getProtocolStackVersion(int32_t in_firstInt) = 0;
  // Reverses the roles: the client implements the object and the service calls it, so the client's
  // process needs running binder threads to receive those calls. An implementation must copy the
  // shared_ptr if it wants to call back after this method has returned, because the parameter is
  // only a reference.
  virtual ::ndk::ScopedAStatus setCallback(
      const std::shared_ptr<IZtChipSrvSatCallback>& in_firstCallback) = 0;
  // *_aidl_return is meaningful only when the returned status is OK. The four testTt methods share
  // one signature, so the compiler will not notice if one is wired to another.
  virtual ::ndk::ScopedAStatus testTtCp(const std::string& in_firstString,
                                        std::string* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus testTtPdet(const std::string& in_firstString,
                                          std::string* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus testTtPa(const std::string& in_firstString,
                                        std::string* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus testTtRssi(const std::string& in_firstString,
                                          std::string* _aidl_return) = 0;
  // The number of values travels with the vector, and an empty vector is a valid argument to pass,
  // so an implementation must check the size before indexing.
  virtual ::ndk::ScopedAStatus configSignalInfo(int32_t in_firstInt, int32_t in_secondInt,
                                                const std::vector<int32_t>& in_thirdInts) = 0;
  // The reply is returned by the same call, so this cannot be a one-way transaction: the calling
  // thread waits until the service has answered.
  virtual ::ndk::ScopedAStatus sendAtMsg(const std::string& in_firstString,
                                         std::string* _aidl_return) = 0;
  // Unlike getSignalStrength and its neighbours, this getter delivers its value directly through
  // the output pointer.
  virtual ::ndk::ScopedAStatus getSatType(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus startDtmf(int32_t in_firstInt,
                                         const std::string& in_secondString) = 0;
  virtual ::ndk::ScopedAStatus stopDtmf(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus getRadioState(int32_t in_firstInt) = 0;
  virtual ::ndk::ScopedAStatus testChipSat(const std::string& in_firstString,
                                           const std::string& in_secondString,
                                           const std::string& in_thirdString,
                                           std::string* _aidl_return) = 0;
  // Has the same signature as bdSendData in IBdChipSrvSatCallback but the opposite direction: here
  // the client passes bytes to the service, there the service passes them to the client.
  virtual ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                          const std::vector<uint8_t>& in_thirdBytes) = 0;
  // Takes a different interface type from setCallback, so the two registrations cannot stand in
  // for each other; a client that wants both kinds of callback makes both calls.
  virtual ::ndk::ScopedAStatus bdSetCallback(
      const std::shared_ptr<IBdChipSrvSatCallback>& in_firstCallback) = 0;
  // Differs from bdSendData in name only, so the compiler cannot catch a call that was meant for
  // the other.
  virtual ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                             const std::vector<uint8_t>& in_thirdBytes) = 0;
  // Final in the stub, so a service implementation cannot override it. A fallback's 0 stays
  // distinct from the -1 with which a proxy marks a version it has not yet learned.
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
