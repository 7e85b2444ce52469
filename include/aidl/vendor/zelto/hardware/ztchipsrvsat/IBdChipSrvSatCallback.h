// The BD data callback interface: a client implements it and registers it with the chip service
// through bdSetCallback; the service calls it with BD data.
//
// The library carries every value without meaning; the comment above each method says what its
// parameters carry by the example chip service's conventions (examples/common/method_guide.cpp,
// <ztchipsrvsat/chip_conventions.h>), which a test keeps these comments in step with.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/Export.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h>
#include <android/binder_interface_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

class ZTCHIPSRVSAT_EXPORT IBdChipSrvSatCallback : public ::ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const std::string hash = kInterfaceHash;

  IBdChipSrvSatCallback();
  virtual ~IBdChipSrvSatCallback();

  static std::shared_ptr<IBdChipSrvSatCallback> fromBinder(const ::ndk::SpAIBinder& binder);
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IBdChipSrvSatCallback>& instance);
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IBdChipSrvSatCallback>* instance);
  static bool setDefaultImpl(const std::shared_ptr<IBdChipSrvSatCallback>& impl);
  static const std::shared_ptr<IBdChipSrvSatCallback>& getDefaultImpl();

  // One-way: BD data; the example echoes what bdSendData sent.
  //   in_firstInt (first): the first int32 of the request it echoes
  //   in_secondInt (second): the second int32 of the request it echoes
  //   in_thirdBytes (data): the request's data (printed as hex)
  virtual ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                          const std::vector<uint8_t>& in_thirdBytes) = 0;

  // One-way: BD ephemeris data, echoed likewise.
  //   in_firstInt (first): the first int32 of the request it echoes
  //   in_secondInt (second): the second int32 of the request it echoes
  //   in_thirdBytes (data): the request's data (printed as hex)
  virtual ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                             const std::vector<uint8_t>& in_thirdBytes) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) = 0;

 private:
  static std::shared_ptr<IBdChipSrvSatCallback> default_impl;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION, version 0 and an empty hash; install it,
// or a class derived from it, with setDefaultImpl to handle methods that a remote side lacks.
class ZTCHIPSRVSAT_EXPORT IBdChipSrvSatCallbackDefault : public IBdChipSrvSatCallback {
 public:
  ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                  const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                     const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;
  ::ndk::SpAIBinder asBinder() override;
  bool isRemote() override;
};

// Client proxy: each method is one transaction on the remote binder. Safe to call from any thread.
class ZTCHIPSRVSAT_EXPORT BpBdChipSrvSatCallback
    : public ::ndk::BpCInterface<IBdChipSrvSatCallback> {
 public:
  explicit BpBdChipSrvSatCallback(const ::ndk::SpAIBinder& binder);
  virtual ~BpBdChipSrvSatCallback();

  ::ndk::ScopedAStatus bdSendData(int32_t in_firstInt, int32_t in_secondInt,
                                  const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus bdEphSendData(int32_t in_firstInt, int32_t in_secondInt,
                                     const std::vector<uint8_t>& in_thirdBytes) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) override;

  // What the remote side reported: -1 and "-1" until the first successful meta call.
  std::atomic<int32_t> cached_version{-1};
  std::string cached_hash = "-1";
  std::mutex cached_hash_mutex;
};

// Stub base: an implementation derives from it and provides the methods. The platform calls them
// on its binder threads, several at once.
class ZTCHIPSRVSAT_EXPORT BnBdChipSrvSatCallback
    : public ::ndk::BnCInterface<IBdChipSrvSatCallback> {
 public:
  BnBdChipSrvSatCallback();
  virtual ~BnBdChipSrvSatCallback();

  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) final;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) final;

 protected:
  ::ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
