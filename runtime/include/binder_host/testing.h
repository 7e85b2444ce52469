// Host-only hooks for tests and fuzzers. Never included by the binding library.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#ifdef __cplusplus
extern "C" {
#endif

// Called by AIBinder_transact for every transaction, with the complete request, before the
// transaction is carried out (and after the flags have been accepted). Runs on the calling
// thread; must not keep `request`.
typedef void (*ABinderHost_TransactionObserver)(void* cookie, AIBinder* binder,
                                                transaction_code_t code, const AParcel* request,
                                                binder_flags_t flags);

// Installs `observer` for the whole process (null uninstalls). A call that is already running an
// observer may still finish with the previous one.
BINDER_HOST_API void ABinderHost_setTransactionObserver(ABinderHost_TransactionObserver observer,
                                                        void* cookie);

// The parcel's bytes (AParcel_getDataSize of them); valid until the parcel is next written.
BINDER_HOST_API const uint8_t* ABinderHost_parcelData(const AParcel* parcel);

// A new parcel holding a copy of `size` bytes, positioned at 0, with no objects (so a binder tag
// in the bytes reads as STATUS_BAD_VALUE). Null when size exceeds INT32_MAX.
BINDER_HOST_API AParcel* ABinderHost_parcelFromBytes(const uint8_t* data, size_t size);

#ifdef __cplusplus
}  // extern "C"
#endif
