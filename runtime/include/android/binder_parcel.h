// Parcels: the typed byte containers that carry the arguments and results of a transaction.
#pragma once

#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AIBinder;
typedef struct AIBinder AIBinder;

// An owned parcel. Reads go through a const pointer because they only move the data position.
// A read that fails leaves its destination and the data position unchanged.
struct AParcel;
typedef struct AParcel AParcel;

// Sizing callbacks for reads of variable length. `length` comes from the parcel: for a String it
// is the byte count plus one (room for the terminating NUL), for an array the element count; a
// null value is passed as -1. A callback returns false to refuse.
typedef bool (*AParcel_stringAllocator)(void* stringData, int32_t length, char** buffer);
typedef bool (*AParcel_byteArrayAllocator)(void* arrayData, int32_t length, int8_t** outBuffer);
typedef bool (*AParcel_int32ArrayAllocator)(void* arrayData, int32_t length, int32_t** outBuffer);
typedef bool (*AParcel_parcelableArrayAllocator)(void* arrayData, int32_t length);
typedef binder_status_t (*AParcel_writeParcelableElement)(AParcel* parcel, const void* arrayData,
                                                          size_t index);
typedef binder_status_t (*AParcel_readParcelableElement)(const AParcel* parcel, void* arrayData,
                                                         size_t index);

BINDER_HOST_API AParcel* AParcel_create(void);
BINDER_HOST_API void AParcel_delete(AParcel* parcel);
BINDER_HOST_API int32_t AParcel_getDataSize(const AParcel* parcel);
BINDER_HOST_API int32_t AParcel_getDataPosition(const AParcel* parcel);
// A negative position is refused with STATUS_BAD_VALUE; a position past the data size is kept,
// and reads from there fail with STATUS_NOT_ENOUGH_DATA.
BINDER_HOST_API binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position);

BINDER_HOST_API binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value);
BINDER_HOST_API binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value);
BINDER_HOST_API binder_status_t AParcel_writeBool(AParcel* parcel, bool value);
BINDER_HOST_API binder_status_t AParcel_readBool(const AParcel* parcel, bool* value);
BINDER_HOST_API binder_status_t AParcel_writeDouble(AParcel* parcel, double value);
BINDER_HOST_API binder_status_t AParcel_readDouble(const AParcel* parcel, double* value);
BINDER_HOST_API binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value);
BINDER_HOST_API binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value);
BINDER_HOST_API binder_status_t AParcel_writeFloat(AParcel* parcel, float value);
BINDER_HOST_API binder_status_t AParcel_readFloat(const AParcel* parcel, float* value);
BINDER_HOST_API binder_status_t AParcel_writeByte(AParcel* parcel, int8_t value);
BINDER_HOST_API binder_status_t AParcel_readByte(const AParcel* parcel, int8_t* value);

// `string` null (with length -1) writes the null String.
BINDER_HOST_API binder_status_t AParcel_writeString(AParcel* parcel, const char* string,
                                                    int32_t length);
BINDER_HOST_API binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                                   AParcel_stringAllocator allocator);

// A length of -1 writes the null array; `arrayData` may be null when the length is 0 or -1.
BINDER_HOST_API binder_status_t AParcel_writeByteArray(AParcel* parcel, const int8_t* arrayData,
                                                       int32_t length);
BINDER_HOST_API binder_status_t AParcel_readByteArray(const AParcel* parcel, void* arrayData,
                                                      AParcel_byteArrayAllocator allocator);
BINDER_HOST_API binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData,
                                                        int32_t length);
BINDER_HOST_API binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                                       AParcel_int32ArrayAllocator allocator);

// Writes the count, then calls `elementWriter` for each index in order.
BINDER_HOST_API binder_status_t
AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                             AParcel_writeParcelableElement elementWriter);
// Reads the count, has `allocator` size the destination, then calls `elementReader` for each
// index in order; stops at the first failure.
BINDER_HOST_API binder_status_t AParcel_readParcelableArray(
    const AParcel* parcel, void* arrayData, AParcel_parcelableArrayAllocator allocator,
    AParcel_readParcelableElement elementReader);

// The parcel keeps a strong reference to every binder written into it until it is deleted.
BINDER_HOST_API binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder);
// On success `*binder` is a new strong reference, or null for a null binder.
BINDER_HOST_API binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder);

// A status carrying a transport code (EX_TRANSACTION_FAILED) writes nothing and returns the code.
BINDER_HOST_API binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status);
BINDER_HOST_API binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status);

#ifdef __cplusplus
}  // extern "C"
#endif
