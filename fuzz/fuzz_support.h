// What the library's fuzz targets and the seed writer share: the layout choices of their inputs,
// one recording object of each interface, and parcels rebuilt from the input's bytes with real
// binders placed where the input asks, since bytes alone never carry a binder.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <binder_host/testing.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_expect.h"
#include "recorders.h"

namespace ztchip_fuzz {

// One byte of the input names a binder to place in the parcel: the low two bits its kind (0 for
// none), the other six the int32 word of the payload where its tag goes.
enum BinderKind : uint8_t {
  kNoBinder = 0,
  kChipServiceBinder = 1,
  kServiceCallbackBinder = 2,
  kBdCallbackBinder = 3,
};

constexpr uint8_t binderSelector(BinderKind kind, uint8_t word) {
  return static_cast<uint8_t>((word << 2) | kind);
}

using namespace ::ztchip_test;

// The record that the first byte of a record_fuzzer input picks (modulo the count).
enum RecordKind : uint8_t {
  kSatCall,
  kSatCellIdentity,
  kSatLastCallFailCauseInfo,
  kSatRegStateResult,
  kSatResponseInfo,
  kSatSendSmsResult,
  kRecordKinds,
};

// The typed reads that a parcel_read_fuzzer input lists (each op byte modulo the count): every
// wire type of the package, and the runtime's other reads.
enum ReadOp : uint8_t {
  kReadInt32,
  kReadBool,
  kReadDouble,
  kReadIndicationType,
  kReadRadioState,
  kReadString,
  kReadByteArray,
  kReadInt32Array,
  kReadSatCall,
  kReadSatCellIdentity,
  kReadSatLastCallFailCauseInfo,
  kReadSatRegStateResult,
  kReadSatResponseInfo,
  kReadSatSendSmsResult,
  kReadSatCallArray,
  kReadChipService,
  kReadServiceCallback,
  kReadBdCallback,
  kReadStatusHeader,
  kReadInt64,
  kReadFloat,
  kReadByte,
  kReadStrongBinder,
  kSeek,  // the next op byte is the new data position
  kReadOps,
};

// One recording implementation of each interface and its local binder, for the whole process
// (never freed, so leak checks at exit do not count them).
struct LocalObjects {
  std::shared_ptr<RecordingZtChipSrvSat> chipService =
      ::ndk::SharedRefBase::make<RecordingZtChipSrvSat>();
  std::shared_ptr<RecordingZtChipSrvSatCallback> serviceCallback =
      ::ndk::SharedRefBase::make<RecordingZtChipSrvSatCallback>();
  std::shared_ptr<RecordingBdChipSrvSatCallback> bdCallback =
      ::ndk::SharedRefBase::make<RecordingBdChipSrvSatCallback>();
  ::ndk::SpAIBinder chipServiceBinder = chipService->asBinder();
  ::ndk::SpAIBinder serviceCallbackBinder = serviceCallback->asBinder();
  ::ndk::SpAIBinder bdCallbackBinder = bdCallback->asBinder();

  static LocalObjects& get() {
    static LocalObjects* objects = new LocalObjects;
    return *objects;
  }

  AIBinder* binder(BinderKind kind) const {
    switch (kind) {
      case kChipServiceBinder:
        return chipServiceBinder.get();
      case kServiceCallbackBinder:
        return serviceCallbackBinder.get();
      case kBdCallbackBinder:
        return bdCallbackBinder.get();
      case kNoBinder:
        break;
    }
    return nullptr;
  }

  void clearRecords() {
    chipService->clear();
    serviceCallback->clear();
    bdCallback->clear();
  }
};

// The interface token that AIBinder_prepareTransaction writes for `binder`, as bytes.
inline std::vector<uint8_t> tokenBytes(AIBinder* binder) {
  ::ndk::ScopedAParcel request;
  FUZZ_EXPECT(AIBinder_prepareTransaction(binder, request.getR()) == STATUS_OK);
  const uint8_t* data = ABinderHost_parcelData(request.get());
  return std::vector<uint8_t>(data, data + AParcel_getDataSize(request.get()));
}

// A parcel holding `prefix` then `payload`, positioned at 0, with the binder that `selector` names
// written at its word of the payload (growing the parcel when that lies past the end).
inline ::ndk::ScopedAParcel parcelFromInput(const std::vector<uint8_t>& prefix,
                                            const uint8_t* payload, size_t payloadSize,
                                            uint8_t selector) {
  std::vector<uint8_t> bytes(prefix);
  bytes.insert(bytes.end(), payload, payload + payloadSize);
  ::ndk::ScopedAParcel parcel(ABinderHost_parcelFromBytes(bytes.data(), bytes.size()));
  FUZZ_EXPECT(parcel.get() != nullptr);
  if (AIBinder* binder = LocalObjects::get().binder(static_cast<BinderKind>(selector & 3))) {
    const auto position = static_cast<int32_t>(prefix.size() + 4u * (selector >> 2));
    FUZZ_EXPECT(AParcel_setDataPosition(parcel.get(), position) == STATUS_OK);
    FUZZ_EXPECT(AParcel_writeStrongBinder(parcel.get(), binder) == STATUS_OK);
    FUZZ_EXPECT(AParcel_setDataPosition(parcel.get(), 0) == STATUS_OK);
  }
  return parcel;
}

// The int32 at `position` of the parcel's bytes, if there are four bytes there.
inline bool int32At(const AParcel* parcel, int32_t position, int32_t* value) {
  const int32_t size = AParcel_getDataSize(parcel);
  if (position < 0 || position > size || size - position < 4) return false;
  std::memcpy(value, ABinderHost_parcelData(parcel) + position, sizeof *value);
  return true;
}

}  // namespace ztchip_fuzz
