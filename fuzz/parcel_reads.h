// Typed parcel reads, in the order the input lists them, over parcel data that the input brings,
// as the library reads arguments, results, record fields and status headers from a peer.
//
// Input:
//   byte       the number of op bytes that follow
//   bytes      the ops (ReadOp, modulo its count); kSeek takes the next op byte as the position
//   byte       binder to place in the data (fuzz_support.h)
//   the rest   the parcel data
//
// A read that fails must leave the position and the destination as they were (records and record
// arrays excepted: they keep what they read). A value that was read must write back to as many
// bytes as it took (where the wire form allows no other) and read back equal.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IBdChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSatCallback.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatIndicationType.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRadioState.h>
#include <android/binder_status.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"
#include "parcel_codec.h"

namespace ztchip_fuzz {
namespace parcel_reads {

using ::aidl::vendor::zelto::hardware::ztchipsrvsat::internal::readValue;
using ::aidl::vendor::zelto::hardware::ztchipsrvsat::internal::writeValue;

template <class T>
inline bool same(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  } else {
    return a == b;
  }
}

// `consumed` < 0: the wire form lets a reader accept more than one spelling of the value.
template <class T>
inline void expectRoundTrip(const T& value, int32_t consumed) {
  ::ndk::ScopedAParcel parcel(AParcel_create());
  FUZZ_EXPECT(writeValue(parcel.get(), value) == STATUS_OK);
  const int32_t written = AParcel_getDataSize(parcel.get());
  if (consumed >= 0) FUZZ_EXPECT(written == consumed);
  FUZZ_EXPECT(AParcel_setDataPosition(parcel.get(), 0) == STATUS_OK);
  T back{};
  FUZZ_EXPECT(readValue(parcel.get(), &back) == STATUS_OK);
  FUZZ_EXPECT(same(back, value));
  FUZZ_EXPECT(AParcel_getDataPosition(parcel.get()) == written);
}

// Every successful read ends at most at the data's end plus the padding that a String or array
// cut short at the very end would have had.
inline void expectAdvanced(const AParcel* parcel, int32_t before, int32_t after) {
  FUZZ_EXPECT(after >= before + 4);
  FUZZ_EXPECT(after <= AParcel_getDataSize(parcel) + 3);
}

template <class T>
inline void readWhole(const AParcel* parcel, const T& sentinel) {
  const int32_t before = AParcel_getDataPosition(parcel);
  T value = sentinel;
  const binder_status_t status = readValue(parcel, &value);
  const int32_t after = AParcel_getDataPosition(parcel);
  if (status != STATUS_OK) {
    FUZZ_EXPECT(after == before && same(value, sentinel));
    return;
  }
  expectAdvanced(parcel, before, after);
  expectRoundTrip(value, after - before);
}

template <class T>
inline void readPartial(const AParcel* parcel) {
  T value{};
  if (readValue(parcel, &value) == STATUS_OK) expectRoundTrip(value, -1);
}

// An interface from a binder of the process is that very object, or null when the binder is of
// another interface; never another object.
template <class I, class Local>
inline void readInterface(const AParcel* parcel, const std::shared_ptr<Local>& local) {
  const int32_t before = AParcel_getDataPosition(parcel);
  std::shared_ptr<I> value = local;
  const binder_status_t status = readValue(parcel, &value);
  const int32_t after = AParcel_getDataPosition(parcel);
  if (status != STATUS_OK) {
    FUZZ_EXPECT(after == before && value == local);
    return;
  }
  expectAdvanced(parcel, before, after);
  FUZZ_EXPECT(value == nullptr || value == std::static_pointer_cast<I>(local));
}

template <class T, class Read, class Write>
inline void readScalar(const AParcel* parcel, T sentinel, Read read, Write write) {
  const int32_t before = AParcel_getDataPosition(parcel);
  T value = sentinel;
  const binder_status_t status = read(parcel, &value);
  const int32_t after = AParcel_getDataPosition(parcel);
  if (status != STATUS_OK) {
    FUZZ_EXPECT(after == before && same(value, sentinel));
    return;
  }
  expectAdvanced(parcel, before, after);
  ::ndk::ScopedAParcel copy(AParcel_create());
  FUZZ_EXPECT(write(copy.get(), value) == STATUS_OK);
  FUZZ_EXPECT(AParcel_getDataSize(copy.get()) == after - before);
  FUZZ_EXPECT(AParcel_setDataPosition(copy.get(), 0) == STATUS_OK);
  T back = sentinel;
  FUZZ_EXPECT(read(copy.get(), &back) == STATUS_OK && same(back, value));
}

inline void readStatusHeader(const AParcel* parcel) {
  const int32_t before = AParcel_getDataPosition(parcel);
  AStatus* raw = nullptr;
  const binder_status_t status = AParcel_readStatusHeader(parcel, &raw);
  ::ndk::ScopedAStatus header(raw);
  const int32_t after = AParcel_getDataPosition(parcel);
  if (status != STATUS_OK) {
    FUZZ_EXPECT(after == before && raw == nullptr);
    return;
  }
  FUZZ_EXPECT(raw != nullptr);
  expectAdvanced(parcel, before, after);
  // A transport failure is no header at all: the writer hands its code back instead.
  ::ndk::ScopedAParcel copy(AParcel_create());
  const binder_status_t written = AParcel_writeStatusHeader(copy.get(), header.get());
  if (header.getExceptionCode() == EX_TRANSACTION_FAILED) {
    FUZZ_EXPECT(written == header.getStatus() && written != STATUS_OK);
    return;
  }
  FUZZ_EXPECT(written == STATUS_OK);
  FUZZ_EXPECT(AParcel_setDataPosition(copy.get(), 0) == STATUS_OK);
  ::ndk::ScopedAStatus back;
  FUZZ_EXPECT(AParcel_readStatusHeader(copy.get(), back.getR()) == STATUS_OK);
  FUZZ_EXPECT(back.getExceptionCode() == header.getExceptionCode());
  FUZZ_EXPECT(back.getServiceSpecificError() == header.getServiceSpecificError());
  FUZZ_EXPECT(std::strcmp(back.getMessage(), header.getMessage()) == 0);
}

inline void readStrongBinder(const AParcel* parcel) {
  const int32_t before = AParcel_getDataPosition(parcel);
  AIBinder* sentinel = LocalObjects::get().chipServiceBinder.get();
  AIBinder* binder = sentinel;
  const binder_status_t status = AParcel_readStrongBinder(parcel, &binder);
  const int32_t after = AParcel_getDataPosition(parcel);
  if (status != STATUS_OK) {
    FUZZ_EXPECT(after == before && binder == sentinel);
    return;
  }
  ::ndk::SpAIBinder owned(binder);
  FUZZ_EXPECT(after == before + (binder == nullptr ? 4 : 8));
  const LocalObjects& objects = LocalObjects::get();
  FUZZ_EXPECT(binder == nullptr || binder == objects.chipServiceBinder.get() ||
              binder == objects.serviceCallbackBinder.get() ||
              binder == objects.bdCallbackBinder.get());
}

inline void run(Input& input) {
  const uint8_t opCount = input.byte();
  std::vector<uint8_t> ops;
  for (uint8_t i = 0; i < opCount; ++i) ops.push_back(input.byte());
  const uint8_t binderChoice = input.byte();
  ::ndk::ScopedAParcel owner = parcelFromInput({}, input.rest(), input.restSize(), binderChoice);
  const AParcel* parcel = owner.get();
  LocalObjects& objects = LocalObjects::get();

  for (size_t i = 0; i < ops.size(); ++i) {
    switch (ops[i] % kReadOps) {
      case kReadInt32:
        readWhole<int32_t>(parcel, 0x5a5a5a5a);
        break;
      case kReadBool:
        readWhole<bool>(parcel, true);
        break;
      case kReadDouble:
        readWhole<double>(parcel, 1.25);
        break;
      case kReadIndicationType:
        readWhole<SatIndicationType>(parcel, static_cast<SatIndicationType>(0x5a5a));
        break;
      case kReadRadioState:
        readWhole<SatRadioState>(parcel, static_cast<SatRadioState>(0x5a5a));
        break;
      case kReadString:
        readWhole<std::string>(parcel, "sentinel");
        break;
      case kReadByteArray:
        readWhole<std::vector<uint8_t>>(parcel, {1, 2, 3});
        break;
      case kReadInt32Array:
        readWhole<std::vector<int32_t>>(parcel, {4, 5});
        break;
      case kReadSatCall:
        readPartial<SatCall>(parcel);
        break;
      case kReadSatCellIdentity:
        readPartial<SatCellIdentity>(parcel);
        break;
      case kReadSatLastCallFailCauseInfo:
        readPartial<SatLastCallFailCauseInfo>(parcel);
        break;
      case kReadSatRegStateResult:
        readPartial<SatRegStateResult>(parcel);
        break;
      case kReadSatResponseInfo:
        readPartial<SatResponseInfo>(parcel);
        break;
      case kReadSatSendSmsResult:
        readPartial<SatSendSmsResult>(parcel);
        break;
      case kReadSatCallArray:
        readPartial<std::vector<SatCall>>(parcel);
        break;
      case kReadChipService:
        readInterface<IZtChipSrvSat>(parcel, objects.chipService);
        break;
      case kReadServiceCallback:
        readInterface<IZtChipSrvSatCallback>(parcel, objects.serviceCallback);
        break;
      case kReadBdCallback:
        readInterface<IBdChipSrvSatCallback>(parcel, objects.bdCallback);
        break;
      case kReadStatusHeader:
        readStatusHeader(parcel);
        break;
      case kReadInt64:
        readScalar<int64_t>(parcel, 0x5a5a5a5a5a5a5a5a, AParcel_readInt64, AParcel_writeInt64);
        break;
      case kReadFloat:
        readScalar<float>(parcel, 1.25f, AParcel_readFloat, AParcel_writeFloat);
        break;
      case kReadByte:
        readScalar<int8_t>(parcel, 0x5a, AParcel_readByte, AParcel_writeByte);
        break;
      case kReadStrongBinder:
        readStrongBinder(parcel);
        break;
      case kSeek: {
        const uint8_t position = i + 1 < ops.size() ? ops[++i] : 0;
        FUZZ_EXPECT(AParcel_setDataPosition(parcel, position) == STATUS_OK);
        break;
      }
    }
  }
}

}  // namespace parcel_reads

inline void fuzzParcelReads(const uint8_t* data, size_t size) {
  Input input(data, size);
  parcel_reads::run(input);
}

}  // namespace ztchip_fuzz
