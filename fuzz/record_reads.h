// Record blocks as a peer would send them: the first byte picks the record, the rest is parcel
// data from which records of that kind are read one after the other until a read fails. Each
// accepted block must leave the position at its start plus its size and survive a round trip;
// each refused size must leave the record as it was.
#pragma once

#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCellIdentity.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatLastCallFailCauseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRegStateResult.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatSendSmsResult.h>

#include <limits>

#include "fuzz_support.h"

namespace ztchip_fuzz {
namespace record_reads {

template <class Record>
inline void expectRoundTrip(const Record& record) {
  ::ndk::ScopedAParcel parcel(AParcel_create());
  FUZZ_EXPECT(record.writeToParcel(parcel.get()) == STATUS_OK);
  const int32_t written = AParcel_getDataSize(parcel.get());
  int32_t size = 0;
  FUZZ_EXPECT(int32At(parcel.get(), 0, &size) && size == written);
  FUZZ_EXPECT(AParcel_setDataPosition(parcel.get(), 0) == STATUS_OK);
  Record back;
  FUZZ_EXPECT(back.readFromParcel(parcel.get()) == STATUS_OK);
  FUZZ_EXPECT(back == record);
  FUZZ_EXPECT(AParcel_getDataPosition(parcel.get()) == written);
}

template <class Record>
inline void readAll(const AParcel* parcel) {
  // Every accepted block moves the position forward by at least four bytes, so this ends.
  while (true) {
    const int32_t start = AParcel_getDataPosition(parcel);
    int32_t size = 0;
    const bool haveSize = int32At(parcel, start, &size);
    Record record;
    const binder_status_t status = record.readFromParcel(parcel);
    const int32_t end = AParcel_getDataPosition(parcel);
    if (!haveSize) {
      FUZZ_EXPECT(status == STATUS_NOT_ENOUGH_DATA && end == start && record == Record{});
      return;
    }
    if (size < 4 || start > std::numeric_limits<int32_t>::max() - size) {
      FUZZ_EXPECT(status == STATUS_BAD_VALUE && end == start + 4 && record == Record{});
      return;
    }
    if (status != STATUS_OK) return;
    FUZZ_EXPECT(end == start + size);
    expectRoundTrip(record);
  }
}

}  // namespace record_reads

inline void fuzzRecords(const uint8_t* data, size_t size) {
  using namespace record_reads;
  Input input(data, size);
  const uint8_t which = input.byte();
  ::ndk::ScopedAParcel parcel(ABinderHost_parcelFromBytes(input.rest(), input.restSize()));
  FUZZ_EXPECT(parcel.get() != nullptr);
  switch (which % kRecordKinds) {
    case kSatCall:
      readAll<SatCall>(parcel.get());
      break;
    case kSatCellIdentity:
      readAll<SatCellIdentity>(parcel.get());
      break;
    case kSatLastCallFailCauseInfo:
      readAll<SatLastCallFailCauseInfo>(parcel.get());
      break;
    case kSatRegStateResult:
      readAll<SatRegStateResult>(parcel.get());
      break;
    case kSatResponseInfo:
      readAll<SatResponseInfo>(parcel.get());
      break;
    default:
      readAll<SatSendSmsResult>(parcel.get());
      break;
  }
}

}  // namespace ztchip_fuzz
