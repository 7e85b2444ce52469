// AParcel: typed reads and writes over the layout described in parcel_internal.h.
#include <android/binder_parcel.h>
#include <binder_host/testing.h>
#include <binder_host/transport.h>

#include <cstring>
#include <new>

#include "binder_internal.h"
#include "copy_bytes.h"
#include "parcel_internal.h"

namespace binder_host {

uint8_t* growForWrite(AParcel& parcel, size_t end) {
  const size_t pos = parcel.position;
  const size_t size = parcel.data.size();
  try {
    parcel.data.resize(end);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (pos > size) std::memset(parcel.data.data() + size, 0, pos - size);
  return parcel.data.data() + pos;
}

namespace {

// Parcels this thread deleted, with the room of their data, for its next AParcel_create: each
// call makes and drops a request and a reply, and reusing them saves their allocations (and the
// page faults of a large payload's fresh buffer). Bounded per thread in count and bytes.
//
// Trivially destructible and in the initial-exec model: reached twice per call without a TLS
// lookup or an init guard, and still readable while the thread exits; ThreadParcelsReaper,
// armed by the first parcel kept, frees what is left then.
struct ThreadParcels {
  static constexpr size_t kMaxParcels = 4;
  static constexpr size_t kMaxBytes = 2 * size_t{ABINDER_HOST_MAX_TRANSACTION_SIZE};

  AParcel* parcels[kMaxParcels];
  size_t count;
  size_t bytes;
  // How many may be kept: 0 until the reaper is registered (the first give arms it) and again
  // once it ran, kMaxParcels in between; one comparison on the way in decides.
  size_t limit;
  bool gone;  // the reaper ran: nothing more is kept
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadParcels tParcels{};

struct ThreadParcelsReaper {
  ~ThreadParcelsReaper() {
    tParcels.gone = true;
    tParcels.limit = 0;
    while (tParcels.count != 0) delete tParcels.parcels[--tParcels.count];
  }
};
thread_local ThreadParcelsReaper tParcelsReaper;

// The first parcel this thread keeps registers the reaper; false once it ran.
__attribute__((noinline)) bool armReaper(ThreadParcels& cache) {
  if (cache.gone) return false;
  static_cast<void>(&tParcelsReaper);  // constructs it, so that it runs at thread exit
  cache.limit = ThreadParcels::kMaxParcels;
  return true;
}

// Out of line: most parcels carry no binder, and their way into the cache stays short.
__attribute__((noinline)) void releaseObjects(AParcel& parcel) {
  parcel.objects.clear();
}

}  // namespace

AParcel* ParcelCache::take() {
  ThreadParcels& cache = tParcels;
  if (cache.count != 0) {
    AParcel* parcel = cache.parcels[--cache.count];
    cache.bytes -= parcel->data.capacity();
    return parcel;
  }
  return new (std::nothrow) AParcel;
}

void ParcelCache::give(AParcel* parcel) {
  if (parcel == nullptr) return;
  // Releasing the binders may run user code (a last reference's onDestroy), which may make and
  // drop parcels of its own: that happens before this one is cached.
  if (!parcel->objects.empty()) releaseObjects(*parcel);
  parcel->data.clear();
  parcel->position = 0;
  ThreadParcels& cache = tParcels;
  if (cache.count >= cache.limit && (cache.limit != 0 || !armReaper(cache))) {
    delete parcel;
    return;
  }
  if (parcel->data.capacity() > ThreadParcels::kMaxBytes - cache.bytes) {
    ByteBuffer().swap(parcel->data);
  }
  cache.bytes += parcel->data.capacity();
  cache.parcels[cache.count++] = parcel;
}

}  // namespace binder_host

namespace {

using binder_host::padded4;
using binder_host::readRaw;
using binder_host::remaining;
using binder_host::reserveWrite;

// A length-prefixed block: int32 `count` then `bytes` bytes of payload, padded. Written as one
// reservation so a write that cannot fit leaves the parcel unchanged.
binder_status_t writeCounted(AParcel& parcel, int32_t count, const void* payload, size_t bytes,
                             bool nulTerminated) {
  const size_t body = bytes + (nulTerminated ? 1 : 0);
  if (body > binder_host::kMaxParcelSize) return STATUS_NO_MEMORY;
  const size_t total = sizeof(int32_t) + padded4(body);
  uint8_t* room = reserveWrite(parcel, total);
  if (room == nullptr) return STATUS_NO_MEMORY;
  std::memcpy(room, &count, sizeof count);
  if (bytes != 0) binder_host::copyBytes(room + sizeof count, payload, bytes);
  std::memset(room + sizeof count + bytes, 0, total - sizeof count - bytes);
  parcel.position += total;
  return STATUS_OK;
}

template <typename T>
binder_status_t writeScalar(AParcel* parcel, T value) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder_host::writeScalar(*parcel, value);
}

template <typename T>
binder_status_t readScalar(const AParcel* parcel, T* value) {
  if (parcel == nullptr || value == nullptr) return STATUS_UNEXPECTED_NULL;
  return binder_host::readScalar(*parcel, value);
}

// Reads the int32 length of a String or array and checks that `elementSize * length` (+ the NUL of
// a String) fits in what remains, before anyone allocates. On success the position is after the
// length; `*length` is -1 for null. On failure the position is unchanged.
binder_status_t readLength(const AParcel& parcel, size_t elementSize, bool nulTerminated,
                           int32_t* length) {
  const size_t start = parcel.position;
  int32_t n = 0;
  if (auto s = readRaw(parcel, &n, sizeof n); s != STATUS_OK) return s;
  if (n < -1) {
    parcel.position = start;
    return STATUS_BAD_VALUE;
  }
  if (n >= 0) {
    const size_t left = remaining(parcel);
    const size_t count = static_cast<size_t>(n);
    const size_t extra = nulTerminated ? 1 : 0;
    // count * elementSize + extra <= left, without overflow.
    if (left < extra || count > (left - extra) / elementSize) {
      parcel.position = start;
      return STATUS_NOT_ENOUGH_DATA;
    }
  }
  *length = n;
  return STATUS_OK;
}

// Copies the payload of a checked length into `buffer` and moves past its padding.
void consumePayload(const AParcel& parcel, void* buffer, size_t bytes, size_t body) {
  if (bytes != 0) binder_host::copyBytes(buffer, parcel.data.data() + parcel.position, bytes);
  // The padding may be cut short at the very end of the data; the position then lies past it,
  // where the next read fails.
  parcel.position += padded4(body);
}

template <typename Elem, typename Allocator>
binder_status_t readArray(const AParcel* parcel, void* arrayData, Allocator allocator) {
  if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = parcel->position;
  int32_t length = 0;
  if (auto s = readLength(*parcel, sizeof(Elem), false, &length); s != STATUS_OK) return s;
  Elem* buffer = nullptr;
  if (!allocator(arrayData, length, &buffer)) {
    parcel->position = start;
    return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  }
  if (length <= 0) return STATUS_OK;
  if (buffer == nullptr) {
    parcel->position = start;
    return STATUS_NO_MEMORY;
  }
  const size_t bytes = static_cast<size_t>(length) * sizeof(Elem);
  consumePayload(*parcel, buffer, bytes, bytes);
  return STATUS_OK;
}

template <typename Elem>
binder_status_t writeArray(AParcel* parcel, const Elem* arrayData, int32_t length) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1 || (length > 0 && arrayData == nullptr)) return STATUS_BAD_VALUE;
  const size_t bytes = length > 0 ? static_cast<size_t>(length) * sizeof(Elem) : 0;
  return writeCounted(*parcel, length, arrayData, bytes, false);
}

}  // namespace

extern "C" {

AParcel* AParcel_create() {
  return binder_host::ParcelCache::take();
}

void AParcel_delete(AParcel* parcel) {
  binder_host::ParcelCache::give(parcel);
}

int32_t AParcel_getDataSize(const AParcel* parcel) {
  return parcel == nullptr ? 0 : static_cast<int32_t>(parcel->data.size());
}

int32_t AParcel_getDataPosition(const AParcel* parcel) {
  return parcel == nullptr ? 0 : static_cast<int32_t>(parcel->position);
}

binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (position < 0) return STATUS_BAD_VALUE;
  parcel->position = static_cast<size_t>(position);
  return STATUS_OK;
}

binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value) {
  return writeScalar(parcel, value);
}
binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value) {
  return readScalar(parcel, value);
}
binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value) {
  return writeScalar(parcel, value);
}
binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value) {
  return readScalar(parcel, value);
}
binder_status_t AParcel_writeDouble(AParcel* parcel, double value) {
  return writeScalar(parcel, value);
}
binder_status_t AParcel_readDouble(const AParcel* parcel, double* value) {
  return readScalar(parcel, value);
}
binder_status_t AParcel_writeFloat(AParcel* parcel, float value) {
  return writeScalar(parcel, value);
}
binder_status_t AParcel_readFloat(const AParcel* parcel, float* value) {
  return readScalar(parcel, value);
}

binder_status_t AParcel_writeBool(AParcel* parcel, bool value) {
  return writeScalar(parcel, static_cast<int32_t>(value ? 1 : 0));
}
binder_status_t AParcel_readBool(const AParcel* parcel, bool* value) {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t raw = 0;
  if (auto s = readScalar(parcel, &raw); s != STATUS_OK) return s;
  *value = raw != 0;
  return STATUS_OK;
}

binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value) {
  return writeScalar(parcel, static_cast<int32_t>(value));
}
binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value) {
  if (value == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t raw = 0;
  if (auto s = readScalar(parcel, &raw); s != STATUS_OK) return s;
  *value = static_cast<int8_t>(raw);
  return STATUS_OK;
}

binder_status_t AParcel_writeString(AParcel* parcel, const char* string, int32_t length) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (string == nullptr) {
    return length == -1 ? writeCounted(*parcel, -1, nullptr, 0, false) : STATUS_BAD_VALUE;
  }
  if (length < 0) return STATUS_BAD_VALUE;
  return writeCounted(*parcel, length, string, static_cast<size_t>(length), true);
}

binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                   AParcel_stringAllocator allocator) {
  if (parcel == nullptr || allocator == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = parcel->position;
  int32_t length = 0;
  if (auto s = readLength(*parcel, 1, true, &length); s != STATUS_OK) return s;
  char* buffer = nullptr;
  if (length < 0) {
    if (!allocator(stringData, -1, &buffer)) {
      parcel->position = start;
      return STATUS_UNEXPECTED_NULL;
    }
    return STATUS_OK;
  }
  const size_t bytes = static_cast<size_t>(length);
  if (parcel->data[parcel->position + bytes] != 0) {  // in bounds: readLength counted the NUL
    parcel->position = start;
    return STATUS_BAD_VALUE;
  }
  // length + 1 cannot overflow: readLength bounded it by the data size, itself <= INT32_MAX.
  if (!allocator(stringData, length + 1, &buffer) || buffer == nullptr) {
    parcel->position = start;
    return STATUS_NO_MEMORY;
  }
  consumePayload(*parcel, buffer, bytes + 1, bytes + 1);
  return STATUS_OK;
}

binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData, int32_t length) {
  return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                      AParcel_byteArrayAllocator allocator) {
  return readArray<int8_t>(parcel, arrayData, allocator);
}
binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData, int32_t length) {
  return writeArray(parcel, arrayData, length);
}
binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                       AParcel_int32ArrayAllocator allocator) {
  return readArray<int32_t>(parcel, arrayData, allocator);
}

binder_status_t AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                                             AParcel_writeParcelableElement elementWriter) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1 || (length > 0 && elementWriter == nullptr)) return STATUS_BAD_VALUE;
  if (auto s = AParcel_writeInt32(parcel, length); s != STATUS_OK) return s;
  for (int32_t i = 0; i < length; ++i) {
    if (auto s = elementWriter(parcel, arrayData, static_cast<size_t>(i)); s != STATUS_OK) return s;
  }
  return STATUS_OK;
}

binder_status_t AParcel_readParcelableArray(const AParcel* parcel, void* arrayData,
                                            AParcel_parcelableArrayAllocator allocator,
                                            AParcel_readParcelableElement elementReader) {
  if (parcel == nullptr || allocator == nullptr || elementReader == nullptr) {
    return STATUS_UNEXPECTED_NULL;
  }
  const size_t start = parcel->position;
  int32_t length = 0;
  // Every element takes at least 4 bytes (the smallest value, or a record's marker).
  if (auto s = readLength(*parcel, 4, false, &length); s != STATUS_OK) return s;
  if (!allocator(arrayData, length)) {
    parcel->position = start;
    return length < 0 ? STATUS_UNEXPECTED_NULL : STATUS_NO_MEMORY;
  }
  // An element that fails leaves the position where that element's read left it.
  for (int32_t i = 0; i < length; ++i) {
    if (auto s = elementReader(parcel, arrayData, static_cast<size_t>(i)); s != STATUS_OK) {
      return s;
    }
  }
  return STATUS_OK;
}

binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (binder == nullptr) return AParcel_writeInt32(parcel, 0);
  const size_t offset = parcel->position;
  if (offset > binder_host::kMaxParcelSize - 8) return STATUS_NO_MEMORY;
  // Writing over an earlier binder's slot replaces its entry; otherwise a new entry.
  size_t index = parcel->objects.size();
  for (size_t i = 0; i < parcel->objects.size(); ++i) {
    if (parcel->objects[i].offset == offset) index = i;
  }
  if (index > static_cast<size_t>(INT32_MAX)) return STATUS_NO_MEMORY;
  try {
    if (index == parcel->objects.size()) {
      parcel->objects.push_back({static_cast<uint32_t>(offset), {}});
    }
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  const int32_t words[2] = {1, static_cast<int32_t>(index)};
  uint8_t* room = reserveWrite(*parcel, sizeof words);
  if (room == nullptr) {
    if (index + 1 == parcel->objects.size() && !parcel->objects.back().binder) {
      parcel->objects.pop_back();
    }
    return STATUS_NO_MEMORY;
  }
  std::memcpy(room, words, sizeof words);
  parcel->position += sizeof words;
  parcel->objects[index].binder = binder_host::StrongBinder::retain(binder);
  return STATUS_OK;
}

binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder) {
  if (parcel == nullptr || binder == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = parcel->position;
  int32_t tag = 0;
  if (auto s = readRaw(*parcel, &tag, sizeof tag); s != STATUS_OK) return s;
  if (tag == 0) {
    *binder = nullptr;
    return STATUS_OK;
  }
  int32_t index = -1;
  if (auto s = readRaw(*parcel, &index, sizeof index); s != STATUS_OK) {
    parcel->position = start;
    return s;
  }
  if (tag != 1 || index < 0 || static_cast<size_t>(index) >= parcel->objects.size() ||
      parcel->objects[static_cast<size_t>(index)].offset != start ||
      !parcel->objects[static_cast<size_t>(index)].binder) {
    parcel->position = start;
    return STATUS_BAD_VALUE;
  }
  AIBinder* found = parcel->objects[static_cast<size_t>(index)].binder.get();
  found->incStrong();
  *binder = found;
  return STATUS_OK;
}

const uint8_t* ABinderHost_parcelData(const AParcel* parcel) {
  return parcel == nullptr ? nullptr : parcel->data.data();
}

AParcel* ABinderHost_parcelFromBytes(const uint8_t* data, size_t size) {
  if (size > binder_host::kMaxParcelSize || (size != 0 && data == nullptr)) return nullptr;
  AParcel* parcel = new (std::nothrow) AParcel;
  if (parcel == nullptr) return nullptr;
  try {
    parcel->data.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    delete parcel;
    return nullptr;
  }
  return parcel;
}

}  // extern "C"
