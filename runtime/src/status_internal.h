// The status object behind AStatus.
#pragma once

#include <android/binder_status.h>

#include <string>

// An ok status has exception EX_NONE. `errorCode` is the service-specific error of an
// EX_SERVICE_SPECIFIC status and the (non-zero) transport code of an EX_TRANSACTION_FAILED one.
// A status is never changed after the function that makes it returns: AStatus_newOk hands out one
// shared object (see status.cpp).
struct AStatus {
  binder_exception_t exception = EX_NONE;
  int32_t errorCode = 0;
  std::string message;
};
