// Status codes, exception codes and the owned status object of the binder runtime.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Every C function of the runtime carries BINDER_HOST_API so that it is exported from a library
// built with -fvisibility=hidden.
#define BINDER_HOST_API __attribute__((visibility("default")))
#define BINDER_HOST_MUST_USE __attribute__((warn_unused_result))

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t binder_status_t;
typedef int32_t binder_exception_t;

enum {
  STATUS_OK = 0,
  STATUS_UNKNOWN_ERROR = (-2147483647 - 1),
  STATUS_NO_MEMORY = -12,
  STATUS_INVALID_OPERATION = -38,
  STATUS_BAD_VALUE = -22,
  STATUS_BAD_TYPE = (STATUS_UNKNOWN_ERROR + 1),
  STATUS_NAME_NOT_FOUND = -2,
  STATUS_PERMISSION_DENIED = -1,
  STATUS_NO_INIT = -19,
  STATUS_ALREADY_EXISTS = -17,
  STATUS_DEAD_OBJECT = -32,
  STATUS_FAILED_TRANSACTION = (STATUS_UNKNOWN_ERROR + 2),
  STATUS_BAD_INDEX = -75,
  STATUS_NOT_ENOUGH_DATA = -61,
  STATUS_WOULD_BLOCK = -11,
  STATUS_TIMED_OUT = -110,
  STATUS_UNKNOWN_TRANSACTION = -74,
  STATUS_FDS_NOT_ALLOWED = (STATUS_UNKNOWN_ERROR + 7),
  STATUS_UNEXPECTED_NULL = (STATUS_UNKNOWN_ERROR + 8),
};

enum {
  EX_NONE = 0,
  EX_SECURITY = -1,
  EX_BAD_PARCELABLE = -2,
  EX_ILLEGAL_ARGUMENT = -3,
  EX_NULL_POINTER = -4,
  EX_ILLEGAL_STATE = -5,
  EX_NETWORK_MAIN_THREAD = -6,
  EX_UNSUPPORTED_OPERATION = -7,
  EX_SERVICE_SPECIFIC = -8,
  EX_PARCELABLE = -9,
  EX_TRANSACTION_FAILED = -129,
};

// An owned status: the outcome of a call. Every constructor gives a new object that the caller
// deletes with AStatus_delete.
struct AStatus;
typedef struct AStatus AStatus;

BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_newOk(void);
// STATUS_OK gives an ok status; any other code gives EX_TRANSACTION_FAILED carrying the code.
BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_fromStatus(binder_status_t status);
BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_fromExceptionCode(
    binder_exception_t exception);
BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_fromExceptionCodeWithMessage(
    binder_exception_t exception, const char* message);
BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_fromServiceSpecificError(int32_t error);
BINDER_HOST_API BINDER_HOST_MUST_USE AStatus* AStatus_fromServiceSpecificErrorWithMessage(
    int32_t error, const char* message);

BINDER_HOST_API bool AStatus_isOk(const AStatus* status);
BINDER_HOST_API binder_exception_t AStatus_getExceptionCode(const AStatus* status);
// The error of an EX_SERVICE_SPECIFIC status, else 0.
BINDER_HOST_API int32_t AStatus_getServiceSpecificError(const AStatus* status);
// The transport code of an EX_TRANSACTION_FAILED status, else STATUS_OK.
BINDER_HOST_API binder_status_t AStatus_getStatus(const AStatus* status);
// Never null: empty when the status has no message. Valid while the status lives.
BINDER_HOST_API const char* AStatus_getMessage(const AStatus* status);
// A readable description, e.g. "Status(-8, EX_SERVICE_SPECIFIC): '42: message'". Free it with
// AStatus_deleteDescription.
BINDER_HOST_API BINDER_HOST_MUST_USE const char* AStatus_getDescription(const AStatus* status);
BINDER_HOST_API void AStatus_deleteDescription(const char* description);
BINDER_HOST_API void AStatus_delete(AStatus* status);

#ifdef __cplusplus
}  // extern "C"
#endif
