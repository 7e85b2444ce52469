// AStatus: construction, queries, description, and the status header of a reply.
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "parcel_internal.h"
#include "status_internal.h"

namespace {

// clang-format off
#define BINDER_HOST_EXCEPTIONS(X)                                                           \
  X(EX_NONE) X(EX_SECURITY) X(EX_BAD_PARCELABLE) X(EX_ILLEGAL_ARGUMENT) X(EX_NULL_POINTER) \
  X(EX_ILLEGAL_STATE) X(EX_NETWORK_MAIN_THREAD) X(EX_UNSUPPORTED_OPERATION)                \
  X(EX_SERVICE_SPECIFIC) X(EX_PARCELABLE) X(EX_TRANSACTION_FAILED)

#define BINDER_HOST_STATUSES(X)                                                              \
  X(STATUS_OK) X(STATUS_UNKNOWN_ERROR) X(STATUS_NO_MEMORY) X(STATUS_INVALID_OPERATION)        \
  X(STATUS_BAD_VALUE) X(STATUS_BAD_TYPE) X(STATUS_NAME_NOT_FOUND) X(STATUS_PERMISSION_DENIED) \
  X(STATUS_NO_INIT) X(STATUS_ALREADY_EXISTS) X(STATUS_DEAD_OBJECT)                            \
  X(STATUS_FAILED_TRANSACTION) X(STATUS_BAD_INDEX) X(STATUS_NOT_ENOUGH_DATA)                  \
  X(STATUS_WOULD_BLOCK) X(STATUS_TIMED_OUT) X(STATUS_UNKNOWN_TRANSACTION)                     \
  X(STATUS_FDS_NOT_ALLOWED) X(STATUS_UNEXPECTED_NULL)
// clang-format on

const char* exceptionName(binder_exception_t exception) {
#define BINDER_HOST_CASE(name) \
  case name:                   \
    return #name;
  switch (exception) { BINDER_HOST_EXCEPTIONS(BINDER_HOST_CASE) }
#undef BINDER_HOST_CASE
  return "EX_UNKNOWN";
}

std::string statusName(binder_status_t status) {
#define BINDER_HOST_CASE(name) \
  case name:                   \
    return #name;
  switch (status) { BINDER_HOST_STATUSES(BINDER_HOST_CASE) }
#undef BINDER_HOST_CASE
  return std::to_string(status);
}

AStatus* makeStatus(binder_exception_t exception, int32_t errorCode, const char* message) {
  try {
    return new AStatus{exception, errorCode, message == nullptr ? std::string() : message};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Every plain ok status is this one object: it carries nothing but EX_NONE, and no function
// changes a status once made, so sharing it cannot be seen through the API; AStatus_delete leaves
// it alone. Ok is the status of nearly every call, so it costs no allocation. Never destroyed:
// statuses made or deleted while statics are torn down at exit still find it.
alignas(AStatus) unsigned char gOkStorage[sizeof(AStatus)];

AStatus* sharedOk() {
  static AStatus* const ok = new (gOkStorage) AStatus{};
  return ok;
}

bool isSharedOk(const AStatus* status) {
  return static_cast<const void*>(status) == static_cast<const void*>(gOkStorage);
}

// An exception code alone: EX_TRANSACTION_FAILED still needs a non-zero transport code.
AStatus* fromException(binder_exception_t exception, const char* message) {
  return makeStatus(exception, exception == EX_TRANSACTION_FAILED ? STATUS_FAILED_TRANSACTION : 0,
                    message);
}

// What follows the exception code of a status that is not ok: the message (-1: none) and the
// service-specific error, else 0. Out of line, as readFailure is.
__attribute__((noinline)) binder_status_t writeFailure(AParcel& parcel, const AStatus& status) {
  const bool hasMessage = !status.message.empty();
  if (auto s = AParcel_writeString(&parcel, hasMessage ? status.message.data() : nullptr,
                                   hasMessage ? static_cast<int32_t>(status.message.size()) : -1);
      s != STATUS_OK) {
    return s;
  }
  return binder_host::writeScalar(parcel,
                                  status.exception == EX_SERVICE_SPECIFIC ? status.errorCode : 0);
}

// The rest of a header whose exception is not EX_NONE: the message and the code. Out of line, so
// that the ok path of AParcel_readStatusHeader stays a few instructions.
__attribute__((noinline)) binder_status_t readFailure(const AParcel& parcel,
                                                      binder_exception_t exception,
                                                      AStatus** status) {
  std::string message;
  int32_t errorCode = 0;
  binder_status_t s =
      AParcel_readString(&parcel, &message, [](void* data, int32_t length, char** buffer) {
        if (length <= 0) return true;  // no message
        auto* str = static_cast<std::string*>(data);
        str->resize(static_cast<size_t>(length) - 1);
        *buffer = &(*str)[0];
        return true;
      });
  if (s == STATUS_OK) s = binder_host::readScalar(parcel, &errorCode);
  if (s != STATUS_OK) return s;
  if (exception == EX_TRANSACTION_FAILED && errorCode == STATUS_OK) {
    errorCode = STATUS_FAILED_TRANSACTION;  // a failure must never read back as ok
  } else if (exception != EX_SERVICE_SPECIFIC && exception != EX_TRANSACTION_FAILED) {
    errorCode = 0;
  }
  AStatus* result = makeStatus(exception, errorCode, nullptr);
  if (result == nullptr) return STATUS_NO_MEMORY;
  result->message = std::move(message);
  *status = result;
  return STATUS_OK;
}

}  // namespace

extern "C" {

AStatus* AStatus_newOk() {
  return sharedOk();
}

AStatus* AStatus_fromStatus(binder_status_t status) {
  if (status == STATUS_OK) return AStatus_newOk();
  return makeStatus(EX_TRANSACTION_FAILED, status, nullptr);
}

AStatus* AStatus_fromExceptionCode(binder_exception_t exception) {
  return fromException(exception, nullptr);
}

AStatus* AStatus_fromExceptionCodeWithMessage(binder_exception_t exception, const char* message) {
  return fromException(exception, message);
}

AStatus* AStatus_fromServiceSpecificError(int32_t error) {
  return makeStatus(EX_SERVICE_SPECIFIC, error, nullptr);
}

AStatus* AStatus_fromServiceSpecificErrorWithMessage(int32_t error, const char* message) {
  return makeStatus(EX_SERVICE_SPECIFIC, error, message);
}

bool AStatus_isOk(const AStatus* status) {
  return status == nullptr || status->exception == EX_NONE;
}

binder_exception_t AStatus_getExceptionCode(const AStatus* status) {
  return status == nullptr ? EX_NONE : status->exception;
}

int32_t AStatus_getServiceSpecificError(const AStatus* status) {
  return status != nullptr && status->exception == EX_SERVICE_SPECIFIC ? status->errorCode : 0;
}

binder_status_t AStatus_getStatus(const AStatus* status) {
  return status != nullptr && status->exception == EX_TRANSACTION_FAILED ? status->errorCode
                                                                         : STATUS_OK;
}

const char* AStatus_getMessage(const AStatus* status) {
  return status == nullptr ? "" : status->message.c_str();
}

const char* AStatus_getDescription(const AStatus* status) {
  std::string text;
  if (AStatus_isOk(status)) {
    text = "No error";
  } else {
    text = "Status(" + std::to_string(status->exception) + ", " + exceptionName(status->exception) +
           "): '";
    if (status->exception == EX_SERVICE_SPECIFIC) {
      text += std::to_string(status->errorCode) + ": ";
    } else if (status->exception == EX_TRANSACTION_FAILED) {
      text += statusName(status->errorCode) + ": ";
    }
    text += status->message + "'";
  }
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void AStatus_deleteDescription(const char* description) {
  delete[] description;
}

void AStatus_delete(AStatus* status) {
  if (!isSharedOk(status)) delete status;
}

binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status) {
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  // A transport failure is no reply at all: the handler returns the code as its result.
  if (status->exception == EX_TRANSACTION_FAILED) return status->errorCode;
  if (auto s = binder_host::writeScalar(*parcel, status->exception); s != STATUS_OK) return s;
  return status->exception == EX_NONE ? STATUS_OK : writeFailure(*parcel, *status);
}

binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status) {
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  const size_t start = parcel->position;
  int32_t exception = 0;
  if (auto s = binder_host::readScalar(*parcel, &exception); s != STATUS_OK) return s;
  if (exception == EX_NONE) {
    *status = sharedOk();
    return STATUS_OK;
  }
  AStatus* result = nullptr;
  if (auto s = readFailure(*parcel, exception, &result); s != STATUS_OK) {
    parcel->position = start;
    return s;
  }
  *status = result;
  return STATUS_OK;
}

}  // extern "C"
