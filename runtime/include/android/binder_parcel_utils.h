// Container callbacks for the parcel's sized reads, and AParcel_readData/AParcel_writeData: one
// generic reader and writer for every value type an interface can carry.
//
// Forms (the bytes are the parcel's): scalars and enumerations (through their backing type) with
// the typed calls; std::string as a String; SpAIBinder as a strong binder (non-null required);
// std::shared_ptr<I> of an interface through I::writeToParcel/readFromParcel; a record (a class
// with writeToParcel/readFromParcel members) as the non-null marker int32 1 then the record, a
// marker 0 reading as STATUS_UNEXPECTED_NULL; std::vector<uint8_t>/<int8_t> as a byte array,
// std::vector<int32_t> as an int32 array, any other std::vector as a parcelable array of its
// elements. std::optional<T> and std::unique_ptr<T> are the nullable forms (null String, null
// array, marker 0).
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ndk {

namespace internal {

// The element type the platform's array calls use for a vector of T: a std::vector<uint8_t> is
// filled through int8_t* pointing at its own uint8_t elements.
template <typename T>
struct ParcelBuffer {
  using type = T;
};
// The byte array calls take int8_t pointers, so a uint8_t vector needs a differently typed view of
// its storage. Both types are one byte wide, so the view changes no sizes or offsets.
template <>
struct ParcelBuffer<uint8_t> {
  using type = int8_t;
};

// Detects records by shape, so a record needs no registration or common base. This primary
// template answers false whenever the specialization below does not fit.
template <typename P, typename = void>
struct IsRecord : std::false_type {};
// Fits when a const P can be written and a mutable P can be read, each with the parcel as the
// single argument. If either call is ill-formed, substitution fails quietly and the primary
// template is used.
template <typename P>
struct IsRecord<
    P, std::void_t<decltype(std::declval<const P&>().writeToParcel(std::declval<AParcel*>())),
                   decltype(std::declval<P&>().readFromParcel(std::declval<const AParcel*>()))>>
    : std::true_type {};

// Tells interfaces from other types held in a std::shared_ptr, so that the shared_ptr overloads of
// AParcel_writeData and AParcel_readData accept nothing else.
template <typename I, typename = void>
struct IsInterface : std::false_type {};
// An interface has static functions that take the parcel and a shared_ptr, where a record has
// members that take the parcel alone. Having both functions is not enough: the type must also
// derive from ICInterface.
template <typename I>
struct IsInterface<
    I, std::void_t<decltype(I::writeToParcel(std::declval<AParcel*>(),
                                             std::declval<const std::shared_ptr<I>&>())),
                   decltype(I::readFromParcel(std::declval<const AParcel*>(),
                                              std::declval<std::shared_ptr<I>*>()))>>
    : std::is_base_of<ICInterface, I> {};

// Guards the record overloads. Strings and vectors are classes too, but they lack the two members,
// so they stay with their own overloads.
template <typename T>
constexpr bool kIsRecord = std::is_class_v<T>&& IsRecord<T>::value;

// Parcel lengths are int32_t and -1 means null, so a size must be checked before it is cast.
// 2147483647 passes; 2147483648 is refused, as it does not fit.
inline bool fitsInt32(size_t n) {
  return n <= static_cast<size_t>(INT32_MAX);
}

}  // namespace internal

// Sizes a std::string for a String of `length` - 1 bytes; refuses the null String (length <= 0).
inline bool AParcel_stdStringAllocator(void* stringData, int32_t length, char** buffer) {
  // An empty string arrives as length 1, so 0 is not a valid length here and is refused together
  // with the null value -1.
  if (length <= 0) return false;
  auto* str = static_cast<std::string*>(stringData);
  try {
    // A length of 6 gives a string of 5 characters. The sixth byte, for the terminating NUL, is
    // the terminator that std::string keeps after its last character.
    str->resize(static_cast<size_t>(length) - 1);
  } catch (...) {
    // The length comes from the parcel and may be too large to allocate. The exception is turned
    // into a refusal because this function runs as a callback of a C interface.
    return false;
  }
  *buffer = &(*str)[0];
  // For length 1 the string is empty and the buffer points at its terminator, which still gives
  // the caller one byte to write the NUL.
  return true;
}

// The same for a std::optional<std::string>, which takes the null String as std::nullopt.
inline bool AParcel_nullableStdStringAllocator(void* stringData, int32_t length, char** buffer) {
  auto* str = static_cast<std::optional<std::string>*>(stringData);
  // A length of 0 is taken as null here too, although an empty string has length 1.
  if (length <= 0) {
    str->reset();
    // Null is an accepted value, so this reports success, and the buffer pointer is left as it
    // was.
    return true;
  }
  // The optional must hold a string before its address can be passed on. If sizing then fails, the
  // optional is left holding a string rather than std::nullopt.
  str->emplace();
  return AParcel_stdStringAllocator(&**str, length, buffer);
}

// Sizes a std::vector<T> whose elements the element reader fills in place.
template <typename T>
bool AParcel_stdVectorExternalAllocator(void* vectorData, int32_t length) {
  // Refuses the null array, while 0 passes and gives an empty vector.
  if (length < 0) return false;
  auto* vec = static_cast<std::vector<T>*>(vectorData);
  try {
    // Elements already in the vector survive up to the new length and keep their old values until
    // the element reader overwrites them. New elements are value-initialized, so T needs a default
    // constructor.
    vec->resize(static_cast<size_t>(length));
  } catch (...) {
    return false;
  }
  return true;
}

// Sizes a std::vector<T> to `length` elements; refuses the null array (negative length).
template <typename T>
bool AParcel_stdVectorAllocator(void* vectorData, int32_t length,
                                typename internal::ParcelBuffer<T>::type** outBuffer) {
  // Sizing comes first because resize may move the storage; a data pointer taken earlier could
  // dangle.
  if (!AParcel_stdVectorExternalAllocator<T>(vectorData, length)) return false;
  *outBuffer = reinterpret_cast<typename internal::ParcelBuffer<T>::type*>(
      static_cast<std::vector<T>*>(vectorData)->data());
  // For length 0 the buffer pointer may be null, since data() of an empty vector is allowed to
  // return null.
  return true;
}

// The same for a std::optional<std::vector<T>>, which takes the null array as std::nullopt.
template <typename T>
bool AParcel_nullableStdVectorAllocator(void* vectorData, int32_t length,
                                        typename internal::ParcelBuffer<T>::type** outBuffer) {
  auto* vec = static_cast<std::optional<std::vector<T>>*>(vectorData);
  // Unlike the string case, only a negative length means null: 0 gives a present, empty vector.
  if (length < 0) {
    vec->reset();
    return true;
  }
  // Replaces any vector held before, so no old elements carry over into the new value.
  vec->emplace();
  return AParcel_stdVectorAllocator<T>(&**vec, length, outBuffer);
}

// The counterpart for arrays read element by element: it makes and sizes the vector inside the
// optional but hands out no buffer. The element reader must then unwrap the optional itself, as
// the lambda in AParcel_readData does.
template <typename T>
bool AParcel_nullableStdVectorExternalAllocator(void* vectorData, int32_t length) {
  auto* vec = static_cast<std::optional<std::vector<T>>*>(vectorData);
  if (length < 0) {
    vec->reset();
    return true;
  }
  vec->emplace();
  return AParcel_stdVectorExternalAllocator<T>(&**vec, length);
}

// Record array elements: the non-null marker, then the record.
template <typename P>
binder_status_t AParcel_writeStdVectorParcelableElement(AParcel* parcel, const void* vectorData,
                                                        size_t index) {
  const auto* vec = static_cast<const std::vector<P>*>(vectorData);
  // The vector arrives as an untyped pointer and the index from the array call, so the index is
  // checked before the unchecked operator[] below.
  if (index >= vec->size()) return STATUS_BAD_VALUE;
  if (auto s = AParcel_writeInt32(parcel, 1); s != STATUS_OK) return s;
  return (*vec)[index].writeToParcel(parcel);
}

template <typename P>
binder_status_t AParcel_readStdVectorParcelableElement(const AParcel* parcel, void* vectorData,
                                                       size_t index) {
  auto* vec = static_cast<std::vector<P>*>(vectorData);
  // The allocator has already resized the vector to the count in the parcel, so indexes below that
  // count pass.
  if (index >= vec->size()) return STATUS_BAD_VALUE;
  int32_t marker = 0;
  if (auto s = AParcel_readInt32(parcel, &marker); s != STATUS_OK) return s;
  // Any marker other than 0 counts as present. The element type has no null form, so one null
  // element fails the read of the array.
  if (marker == 0) return STATUS_UNEXPECTED_NULL;
  return (*vec)[index].readFromParcel(parcel);
}

// Every overload is declared before any is defined, so that the templates below find all of them
// (for element types of namespace std, argument-dependent lookup would not reach this namespace).
inline binder_status_t AParcel_writeData(AParcel* parcel, bool value);
inline binder_status_t AParcel_writeData(AParcel* parcel, int8_t value);
inline binder_status_t AParcel_writeData(AParcel* parcel, int32_t value);
inline binder_status_t AParcel_writeData(AParcel* parcel, int64_t value);
inline binder_status_t AParcel_writeData(AParcel* parcel, float value);
inline binder_status_t AParcel_writeData(AParcel* parcel, double value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::string& value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<std::string>& value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const SpAIBinder& value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<SpAIBinder>& value);
// The byte and int32 vectors have plain overloads, which overload resolution prefers to the
// equally good std::vector<T> template below. That keeps them in the compact array forms.
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<uint8_t>& value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int8_t>& value);
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int32_t>& value);
// The default template argument of the constraint may be given just once, so it stands in this
// declaration and the definition further down omits it. The same holds for the other constrained
// templates.
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const E& value);
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const P& value);
// A std::optional of a string, binder or vector does not match here, because none of those is a
// record; each has its own overload.
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<P>& value);
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const std::unique_ptr<P>& value);
template <typename I, std::enable_if_t<internal::IsInterface<I>::value, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const std::shared_ptr<I>& value);
// Takes the vectors without a plain overload. An element type may be anything that has an
// AParcel_writeData form, including optionals and nested vectors.
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<T>& value);
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<std::vector<T>>& value);

inline binder_status_t AParcel_readData(const AParcel* parcel, bool* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, int8_t* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, int32_t* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, int64_t* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, float* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, double* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::string* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::optional<std::string>* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, SpAIBinder* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::optional<SpAIBinder>* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<uint8_t>* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int8_t>* value);
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int32_t>* value);
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, E* value);
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, P* value);
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, std::optional<P>* value);
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, std::unique_ptr<P>* value);
template <typename I, std::enable_if_t<internal::IsInterface<I>::value, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, std::shared_ptr<I>* value);
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, std::vector<T>* value);
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, std::optional<std::vector<T>>* value);

namespace internal {

// Elements of a generic vector travel as their own AParcel_writeData/readData form.
template <typename T>
binder_status_t writeVectorElement(AParcel* parcel, const void* vectorData, size_t index) {
  const auto* vec = static_cast<const std::vector<T>*>(vectorData);
  if (index >= vec->size()) return STATUS_BAD_VALUE;
  // Indexing a std::vector<bool> may give a proxy instead of a bool; the cast makes sure that the
  // bool overload is chosen.
  if constexpr (std::is_same_v<T, bool>) {
    return AParcel_writeData(parcel, static_cast<bool>((*vec)[index]));
  } else {
    return AParcel_writeData(parcel, (*vec)[index]);
  }
}

template <typename T>
binder_status_t readVectorElement(const AParcel* parcel, void* vectorData, size_t index) {
  auto* vec = static_cast<std::vector<T>*>(vectorData);
  if (index >= vec->size()) return STATUS_BAD_VALUE;
  if constexpr (std::is_same_v<T, bool>) {  // std::vector<bool> has no addressable elements
    bool element = false;
    // The value goes through a local variable, so a failed read leaves the stored element
    // unchanged.
    if (auto s = AParcel_readData(parcel, &element); s != STATUS_OK) return s;
    (*vec)[index] = element;
    return STATUS_OK;
  } else {
    return AParcel_readData(parcel, &(*vec)[index]);
  }
}

// Picks the element callback at compile time. For records both choices produce the same bytes,
// marker 1 followed by the record, so a reader need not know which one wrote them.
template <typename T>
constexpr AParcel_writeParcelableElement vectorElementWriter() {
  if constexpr (kIsRecord<T>) {
    return AParcel_writeStdVectorParcelableElement<T>;
  } else {
    return writeVectorElement<T>;
  }
}

// Must make the same choice as vectorElementWriter in terms of wire form. Elements such as
// std::optional<P> take the generic reader, which accepts marker 0, while plain records refuse it.
template <typename T>
constexpr AParcel_readParcelableElement vectorElementReader() {
  if constexpr (kIsRecord<T>) {
    return AParcel_readStdVectorParcelableElement<T>;
  } else {
    return readVectorElement<T>;
  }
}

}  // namespace internal

inline binder_status_t AParcel_writeData(AParcel* parcel, bool value) {
  return AParcel_writeBool(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int8_t value) {
  return AParcel_writeByte(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int32_t value) {
  return AParcel_writeInt32(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, int64_t value) {
  return AParcel_writeInt64(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, float value) {
  return AParcel_writeFloat(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, double value) {
  return AParcel_writeDouble(parcel, value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::string& value) {
  if (!internal::fitsInt32(value.size())) return STATUS_BAD_VALUE;
  // The size is passed explicitly instead of being measured up to the first NUL, so a NUL inside
  // the string counts towards its length.
  return AParcel_writeString(parcel, value.c_str(), static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<std::string>& value) {
  // The null String is distinct from an empty one, which goes through the overload below with
  // length 0.
  if (!value) return AParcel_writeString(parcel, nullptr, -1);
  return AParcel_writeData(parcel, *value);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const SpAIBinder& value) {
  // Refused before anything is written. A binder that may be absent has to be passed as
  // std::optional<SpAIBinder>.
  if (value.get() == nullptr) return STATUS_UNEXPECTED_NULL;
  return AParcel_writeStrongBinder(parcel, value.get());
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<SpAIBinder>& value) {
  // An empty optional and an optional holding a null SpAIBinder are written alike, and both read
  // back as std::nullopt.
  return AParcel_writeStrongBinder(parcel, value ? value->get() : nullptr);
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<uint8_t>& value) {
  if (!internal::fitsInt32(value.size())) return STATUS_BAD_VALUE;
  // The cast changes the pointer type and not the bytes: 0xFF is passed as int8_t -1 and reads
  // back into a uint8_t vector as 0xFF.
  return AParcel_writeByteArray(parcel, reinterpret_cast<const int8_t*>(value.data()),
                                static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int8_t>& value) {
  if (!internal::fitsInt32(value.size())) return STATUS_BAD_VALUE;
  return AParcel_writeByteArray(parcel, value.data(), static_cast<int32_t>(value.size()));
}
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int32_t>& value) {
  if (!internal::fitsInt32(value.size())) return STATUS_BAD_VALUE;
  return AParcel_writeInt32Array(parcel, value.data(), static_cast<int32_t>(value.size()));
}
template <typename E, std::enable_if_t<std::is_enum_v<E>, int>>
binder_status_t AParcel_writeData(AParcel* parcel, const E& value) {
  // The backing type selects the overload, so an enumeration over int32_t is written as a plain
  // int32. Changing the backing type of an enumeration therefore changes its wire form.
  return AParcel_writeData(parcel, static_cast<std::underlying_type_t<E>>(value));
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_writeData(AParcel* parcel, const P& value) {
  // The marker lets the plain, std::optional and std::unique_ptr forms share one layout: a record
  // written from any of them can be read into any other, as long as it is present.
  if (auto s = AParcel_writeInt32(parcel, 1); s != STATUS_OK) return s;
  return value.writeToParcel(parcel);
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<P>& value) {
  // An absent record is a single int32 0 with nothing after it. A present one goes through the
  // plain record overload, which writes the marker 1.
  if (!value) return AParcel_writeInt32(parcel, 0);
  return AParcel_writeData(parcel, *value);
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_writeData(AParcel* parcel, const std::unique_ptr<P>& value) {
  if (!value) return AParcel_writeInt32(parcel, 0);
  return AParcel_writeData(parcel, *value);
}
template <typename I, std::enable_if_t<internal::IsInterface<I>::value, int>>
binder_status_t AParcel_writeData(AParcel* parcel, const std::shared_ptr<I>& value) {
  // No marker is added here; how a null pointer is treated is up to the interface's own function.
  return I::writeToParcel(parcel, value);
}
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<T>& value) {
  if (!internal::fitsInt32(value.size())) return STATUS_BAD_VALUE;
  // The vector itself is passed by address, not its data, because the element callbacks cast the
  // pointer back to std::vector<T>.
  return AParcel_writeParcelableArray(parcel, &value, static_cast<int32_t>(value.size()),
                                      internal::vectorElementWriter<T>());
}
template <typename T>
binder_status_t AParcel_writeData(AParcel* parcel, const std::optional<std::vector<T>>& value) {
  // Overload resolution runs again on the inner vector, so a present byte or int32 vector takes
  // its compact form.
  if (value) return AParcel_writeData(parcel, *value);
  // The null array has to be written with the same call as a present one of that element type,
  // since the reader picks its call from the type before it knows whether the value is null.
  if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>) {
    return AParcel_writeByteArray(parcel, nullptr, -1);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return AParcel_writeInt32Array(parcel, nullptr, -1);
  } else {
    return AParcel_writeParcelableArray(parcel, nullptr, -1, internal::vectorElementWriter<T>());
  }
}

inline binder_status_t AParcel_readData(const AParcel* parcel, bool* value) {
  return AParcel_readBool(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int8_t* value) {
  return AParcel_readByte(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int32_t* value) {
  return AParcel_readInt32(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int64_t* value) {
  return AParcel_readInt64(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, float* value) {
  return AParcel_readFloat(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, double* value) {
  return AParcel_readDouble(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::string* value) {
  // A null String is refused by the allocator, not by a check here; the nullable overload below
  // differs just in the allocator it passes.
  return AParcel_readString(parcel, value, AParcel_stdStringAllocator);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::optional<std::string>* value) {
  return AParcel_readString(parcel, value, AParcel_nullableStdStringAllocator);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, SpAIBinder* value) {
  AIBinder* binder = nullptr;
  if (auto s = AParcel_readStrongBinder(parcel, &binder); s != STATUS_OK) return s;
  // Returns before the caller's SpAIBinder is touched, so it keeps the reference it held.
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  // The read handed over a new strong reference and set adopts it, so no further increment is
  // needed; an extra one would leak the binder. The reference held before is released.
  value->set(binder);
  return STATUS_OK;
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::optional<SpAIBinder>* value) {
  AIBinder* binder = nullptr;
  if (auto s = AParcel_readStrongBinder(parcel, &binder); s != STATUS_OK) return s;
  if (binder == nullptr) {
    value->reset();
  } else {
    // Builds the SpAIBinder with its adopting constructor, so the reference from the read passes
    // to the optional without being counted twice.
    value->emplace(binder);
  }
  return STATUS_OK;
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<uint8_t>* value) {
  // ParcelBuffer makes this allocator's last parameter int8_t**, which is the signature that the
  // byte array call expects.
  return AParcel_readByteArray(parcel, value, AParcel_stdVectorAllocator<uint8_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int8_t>* value) {
  return AParcel_readByteArray(parcel, value, AParcel_stdVectorAllocator<int8_t>);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int32_t>* value) {
  return AParcel_readInt32Array(parcel, value, AParcel_stdVectorAllocator<int32_t>);
}
template <typename E, std::enable_if_t<std::is_enum_v<E>, int>>
binder_status_t AParcel_readData(const AParcel* parcel, E* value) {
  std::underlying_type_t<E> raw{};
  // Reads into a variable of the backing type, so the caller's enumeration changes only on
  // success. The number is not compared with the enumerators: an unknown value is passed through.
  if (auto s = AParcel_readData(parcel, &raw); s != STATUS_OK) return s;
  *value = static_cast<E>(raw);
  return STATUS_OK;
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_readData(const AParcel* parcel, P* value) {
  int32_t marker = 0;
  if (auto s = AParcel_readInt32(parcel, &marker); s != STATUS_OK) return s;
  // Null is an error for this form; a caller that expects absent records reads into a
  // std::optional or std::unique_ptr. The record itself is untouched at this point, but the marker
  // has been consumed.
  if (marker == 0) return STATUS_UNEXPECTED_NULL;
  return value->readFromParcel(parcel);
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_readData(const AParcel* parcel, std::optional<P>* value) {
  int32_t marker = 0;
  if (auto s = AParcel_readInt32(parcel, &marker); s != STATUS_OK) return s;
  if (marker == 0) {
    // Clears a value left from an earlier read, so that an absent record is not mistaken for the
    // old one.
    value->reset();
    return STATUS_OK;
  }
  // Starts from a default-constructed record, so fields that the read does not set have their
  // defaults and not old values. If the read then fails, the optional still holds that record, so
  // check the status first.
  value->emplace();
  return (*value)->readFromParcel(parcel);
}
template <typename P, std::enable_if_t<internal::kIsRecord<P>, int>>
binder_status_t AParcel_readData(const AParcel* parcel, std::unique_ptr<P>* value) {
  int32_t marker = 0;
  if (auto s = AParcel_readInt32(parcel, &marker); s != STATUS_OK) return s;
  if (marker == 0) {
    value->reset();
    return STATUS_OK;
  }
  *value = std::make_unique<P>();
  // As with the optional, the new object stays in place when this read fails, and a non-null
  // pointer alone does not prove success.
  return (*value)->readFromParcel(parcel);
}
template <typename I, std::enable_if_t<internal::IsInterface<I>::value, int>>
binder_status_t AParcel_readData(const AParcel* parcel, std::shared_ptr<I>* value) {
  return I::readFromParcel(parcel, value);
}
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, std::vector<T>* value) {
  // For a count of 3 the allocator resizes the vector to 3 and the reader then runs for indexes 0,
  // 1 and 2. If index 1 fails, the vector still has 3 elements, of which just the first was read.
  return AParcel_readParcelableArray(parcel, value, AParcel_stdVectorExternalAllocator<T>,
                                     internal::vectorElementReader<T>());
}
template <typename T>
binder_status_t AParcel_readData(const AParcel* parcel, std::optional<std::vector<T>>* value) {
  // These branches must mirror the null branches of the matching AParcel_writeData; with a
  // different split, a value would be written as one kind of array and read as another.
  if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>) {
    return AParcel_readByteArray(parcel, value, AParcel_nullableStdVectorAllocator<T>);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return AParcel_readInt32Array(parcel, value, AParcel_nullableStdVectorAllocator<T>);
  } else {
    // The element reader reaches the vector inside the optional once the allocator made it.
    return AParcel_readParcelableArray(
        parcel, value, AParcel_nullableStdVectorExternalAllocator<T>,
        [](const AParcel* p, void* data, size_t index) {
          // The array call passes on the pointer it was given, here that of the optional. The
          // ordinary element reader would cast it to a vector, so this lambda unwraps it first. It
          // captures nothing and so converts to the required function pointer.
          auto* optional = static_cast<std::optional<std::vector<T>>*>(data);
          // Dereferencing the optional relies on the allocator having run emplace for a length of
          // 0 or more; a null array has no elements to read.
          return internal::vectorElementReader<T>()(p, &**optional, index);
        });
  }
}

}  // namespace ndk
