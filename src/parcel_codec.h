// How every value of the package travels in a parcel, and the size-prefixed block that frames a
// record. Proxies, handlers and records all write and read through writeValue/readValue, so one
// type has one wire form wherever it occurs.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::internal {

// The int32 written ahead of every record; a reader takes any non-zero value as "present".
inline constexpr int32_t kNonNullMarker = 1;

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// A record is a class that frames itself: it has readFromParcel and a const writeToParcel.
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(std::declval<T&>().readFromParcel(nullptr)),
                               decltype(std::declval<const T&>().writeToParcel(nullptr))>>
    : std::true_type {};

template <class T>
struct IsRecordVector : std::false_type {};
template <class T>
struct IsRecordVector<std::vector<T>> : IsRecord<T> {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

// Counts travel as int32; a container that cannot be counted that way is refused rather than
// sent with a wrapped (possibly negative, that is null) count.
template <class Container>
[[nodiscard]] inline bool countFits(const Container& c) {
  return c.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

// byte[] is held as std::vector<uint8_t> but the parcel speaks int8_t; this allocator hands out
// the vector's own storage as signed bytes instead of treating the vector as another type.
inline bool byteVectorAllocator(void* vectorData, int32_t length, int8_t** buffer) {
  if (length < 0) return false;
  auto* vec = static_cast<std::vector<uint8_t>*>(vectorData);
  vec->resize(static_cast<size_t>(length));
  *buffer = reinterpret_cast<int8_t*>(vec->data());
  return true;
}

template <class T>
[[nodiscard]] binder_status_t writeValue(AParcel* parcel, const T& value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return AParcel_writeInt32(parcel, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return AParcel_writeBool(parcel, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return AParcel_writeDouble(parcel, value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(std::is_same_v<std::underlying_type_t<T>, int32_t>);
    return AParcel_writeInt32(parcel, static_cast<int32_t>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!countFits(value)) return STATUS_BAD_VALUE;
    return AParcel_writeString(parcel, value.data(), static_cast<int32_t>(value.size()));
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    if (!countFits(value)) return STATUS_BAD_VALUE;
    return AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(value.data()),
                                  static_cast<int32_t>(value.size()));
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    if (!countFits(value)) return STATUS_BAD_VALUE;
    return AParcel_writeInt32Array(parcel, value.data(), static_cast<int32_t>(value.size()));
  } else if constexpr (IsRecordVector<T>::value) {
    if (!countFits(value)) return STATUS_BAD_VALUE;
    return AParcel_writeParcelableArray(
        parcel, &value, static_cast<int32_t>(value.size()),
        ::ndk::AParcel_writeStdVectorParcelableElement<typename T::value_type>);
  } else if constexpr (IsSharedPtr<T>::value) {
    return T::element_type::writeToParcel(parcel, value);
  } else if constexpr (IsRecord<T>::value) {
    if (binder_status_t status = AParcel_writeInt32(parcel, kNonNullMarker); status != STATUS_OK) {
      return status;
    }
    return value.writeToParcel(parcel);
  } else {
    static_assert(kAlwaysFalse<T>, "no wire form for this type");
  }
}

template <class T>
[[nodiscard]] binder_status_t readValue(const AParcel* parcel, T* value) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return AParcel_readInt32(parcel, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return AParcel_readBool(parcel, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return AParcel_readDouble(parcel, value);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(std::is_same_v<std::underlying_type_t<T>, int32_t>);
    int32_t raw = 0;
    if (binder_status_t status = AParcel_readInt32(parcel, &raw); status != STATUS_OK) {
      return status;
    }
    *value = static_cast<T>(raw);
    return STATUS_OK;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return AParcel_readString(parcel, value, ::ndk::AParcel_stdStringAllocator);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return AParcel_readByteArray(parcel, value, byteVectorAllocator);
  } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
    return AParcel_readInt32Array(parcel, value, ::ndk::AParcel_stdVectorAllocator<int32_t>);
  } else if constexpr (IsRecordVector<T>::value) {
    using Element = typename T::value_type;
    return AParcel_readParcelableArray(parcel, value,
                                       ::ndk::AParcel_stdVectorExternalAllocator<Element>,
                                       ::ndk::AParcel_readStdVectorParcelableElement<Element>);
  } else if constexpr (IsSharedPtr<T>::value) {
    return T::element_type::readFromParcel(parcel, value);
  } else if constexpr (IsRecord<T>::value) {
    int32_t marker = 0;
    if (binder_status_t status = AParcel_readInt32(parcel, &marker); status != STATUS_OK) {
      return status;
    }
    if (marker == 0) return STATUS_UNEXPECTED_NULL;
    return value->readFromParcel(parcel);
  } else {
    static_assert(kAlwaysFalse<T>, "no wire form for this type");
  }
}

// Record block: int32 size (counting itself), then the fields in wire order. A reader whose record
// has fewer fields skips the rest of the block; one with more leaves the missing fields as they
// were. Each record lists its fields once, in `fields()`, as (name, member pointer) pairs.
template <class Record>
[[nodiscard]] binder_status_t writeRecord(AParcel* parcel, const Record& record) {
  const int32_t start = AParcel_getDataPosition(parcel);
  if (binder_status_t status = AParcel_writeInt32(parcel, 0); status != STATUS_OK) return status;
  binder_status_t status = STATUS_OK;
  std::apply(
      [&](const auto&... field) {
        ((status = status == STATUS_OK ? writeValue(parcel, record.*(field.member)) : status), ...);
      },
      Record::fields());
  if (status != STATUS_OK) return status;
  const int32_t end = AParcel_getDataPosition(parcel);
  // Rewriting four bytes already written cannot fail, so these results carry no information.
  (void)AParcel_setDataPosition(parcel, start);
  (void)AParcel_writeInt32(parcel, end - start);
  (void)AParcel_setDataPosition(parcel, end);
  return STATUS_OK;
}

template <class Record>
[[nodiscard]] binder_status_t readRecord(const AParcel* parcel, Record* record) {
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  if (binder_status_t status = AParcel_readInt32(parcel, &size); status != STATUS_OK) {
    return status;
  }
  if (size < 4) return STATUS_BAD_VALUE;
  if (start > std::numeric_limits<int32_t>::max() - size) return STATUS_BAD_VALUE;

  binder_status_t status = STATUS_OK;
  bool inBlock = true;
  std::apply(
      [&](const auto&... field) {
        auto readField = [&](const auto& f) {
          if (status != STATUS_OK || !inBlock) return;
          if (AParcel_getDataPosition(parcel) - start >= size) {
            inBlock = false;
            return;
          }
          status = readValue(parcel, &(record->*(f.member)));
        };
        (readField(field), ...);
      },
      Record::fields());
  if (status != STATUS_OK) return status;
  // Skips what a newer writer added; a size beyond the data makes the next read fail.
  (void)AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::internal
