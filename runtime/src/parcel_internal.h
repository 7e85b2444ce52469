// The representation of a parcel, shared by the parcel functions and the transport (which sends a
// parcel as its bytes plus its object table and rebuilds it on the other side).
#pragma once

#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "binder_internal.h"
#include "byte_buffer.h"

// Wire layout of our parcels (host byte order; every value padded to a multiple of 4 bytes):
//
//   int32, bool, byte     4 bytes (bool: int32 0/1, any non-zero reads true; byte: sign-extended)
//   float                 4 bytes;  int64, double: 8 bytes
//   String                int32 byte length (-1: null), the UTF-8 bytes, a NUL, zero padding
//   byte[]                int32 length (-1: null), the bytes, zero padding
//   int32[]               int32 count (-1: null), the elements
//   parcelable array      int32 count (-1: null), then whatever the element callback writes
//   strong binder         int32 0 for null; else int32 1, then int32 index into the object table
//   interface token       the class descriptor as a String (written by AIBinder_prepareTransaction)
//   status header         int32 exception code; for EX_NONE nothing else; otherwise a String
//                         message (-1: none) and an int32: the service-specific error for
//                         EX_SERVICE_SPECIFIC, the transport status for EX_TRANSACTION_FAILED,
//                         else 0
//
// Binders never travel as bytes alone: the object table holds, for each binder written, the data
// offset of its tag and a strong reference. A read takes the index from the data and accepts it
// only when that table entry was written at the very offset being read, so no byte pattern can
// conjure an object (anything else is STATUS_BAD_VALUE).
//
// Limits and refusals: every read is bounds-checked as `len <= size && pos <= size - len`; a read
// past the end gives STATUS_NOT_ENOUGH_DATA and leaves destination and position unchanged. A
// String or array length from the data that cannot fit in the remaining bytes gives
// STATUS_NOT_ENOUGH_DATA before any allocator is called (a parcelable-array count is bounded by 4
// bytes per element); a negative length other than -1 gives STATUS_BAD_VALUE. A null value that
// the allocator refuses gives STATUS_UNEXPECTED_NULL; a refused non-null length STATUS_NO_MEMORY.
// A write that would grow the data past kMaxParcelSize gives STATUS_NO_MEMORY.
struct AParcel {
  struct Object {
    uint32_t offset;  // where the binder's tag starts in `data`
    binder_host::StrongBinder binder;
  };

  binder_host::ByteBuffer data;
  // Reads move the position through a const AParcel*, as the C API has it. May exceed data.size().
  mutable size_t position = 0;
  // Entry i is the binder whose tag (followed by the index i) sits at objects[i].offset. The
  // transport must keep the order when it rebuilds a parcel, since the bytes refer to indexes.
  std::vector<Object> objects;
};

namespace binder_host {

constexpr size_t kMaxParcelSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

constexpr size_t padded4(size_t n) {
  return (n + 3) & ~static_cast<size_t>(3);
}

// Where AParcel_create and AParcel_delete get and put parcels: a small per-thread cache that
// keeps a deleted parcel's data room (emptied, its binders released) for the next one.
struct ParcelCache {
  static AParcel* take();  // an empty parcel, or null without memory
  static void give(AParcel* parcel);
};

// reserveWrite's way past the capacity: grows the data to `end` bytes (zero-filling any gap before
// the position) and returns the room at the position, or null without memory.
[[nodiscard]] uint8_t* growForWrite(AParcel& parcel, size_t end);

// Owns a parcel made by AParcel_create.
struct ParcelDeleter {
  void operator()(AParcel* parcel) const { ParcelCache::give(parcel); }
};
using ParcelPtr = std::unique_ptr<AParcel, ParcelDeleter>;

// The read/write primitives every typed parcel function goes through, inline: a call writes and
// reads a handful of values, each through one of these.
//
// `reserveWrite` makes room for `len` bytes at the current position (growing the data, zero-filled,
// when needed), writes nothing, and returns a pointer to that room, or null when the size would
// pass kMaxParcelSize or memory runs out. The caller fills the room and advances the position.
[[nodiscard]] inline uint8_t* reserveWrite(AParcel& parcel, size_t len) {
  const size_t pos = parcel.position;
  if (len > kMaxParcelSize || pos > kMaxParcelSize - len) return nullptr;
  const size_t end = pos + len;
  const size_t size = parcel.data.size();
  if (end > size) {
    if (end > parcel.data.capacity()) return growForWrite(parcel, end);
    parcel.data.resize(end);
    // New bytes are not cleared: the caller fills its room, and a gap left by setDataPosition
    // past the end reads as zeros.
    if (pos > size) std::memset(parcel.data.data() + size, 0, pos - size);
  }
  return parcel.data.data() + pos;
}

// `readRaw` copies `len` bytes at the position into `dst` and advances; STATUS_NOT_ENOUGH_DATA
// and nothing changed when fewer bytes remain.
[[nodiscard]] inline binder_status_t readRaw(const AParcel& parcel, void* dst, size_t len) {
  const size_t size = parcel.data.size();
  const size_t pos = parcel.position;
  if (!(len <= size && pos <= size - len)) return STATUS_NOT_ENOUGH_DATA;
  if (len != 0) std::memcpy(dst, parcel.data.data() + pos, len);
  parcel.position = pos + len;
  return STATUS_OK;
}

// A value of 4 or 8 bytes, as AParcel_writeInt32/readInt32 and their kin write and read it.
template <typename T>
[[nodiscard]] inline binder_status_t writeScalar(AParcel& parcel, T value) {
  static_assert(sizeof(T) % 4 == 0);
  uint8_t* room = reserveWrite(parcel, sizeof value);
  if (room == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(room, &value, sizeof value);
  parcel.position += sizeof value;
  return STATUS_OK;
}

template <typename T>
[[nodiscard]] inline binder_status_t readScalar(const AParcel& parcel, T* value) {
  static_assert(sizeof(T) % 4 == 0);
  return readRaw(parcel, value, sizeof *value);
}

// Bytes left after the position (0 when the position lies past the end).
inline size_t remaining(const AParcel& parcel) {
  return parcel.position < parcel.data.size() ? parcel.data.size() - parcel.position : 0;
}

}  // namespace binder_host
