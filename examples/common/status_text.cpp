#include "status_text.h"

#include "chip_conventions.h"

namespace ztchip_example {

std::string statusName(binder_status_t status) {
  switch (status) {
    // clang-format off
    case STATUS_OK: return "STATUS_OK";
    case STATUS_UNKNOWN_ERROR: return "STATUS_UNKNOWN_ERROR";
    case STATUS_NO_MEMORY: return "STATUS_NO_MEMORY";
    case STATUS_INVALID_OPERATION: return "STATUS_INVALID_OPERATION";
    case STATUS_BAD_VALUE: return "STATUS_BAD_VALUE";
    case STATUS_BAD_TYPE: return "STATUS_BAD_TYPE";
    case STATUS_NAME_NOT_FOUND: return "STATUS_NAME_NOT_FOUND";
    case STATUS_PERMISSION_DENIED: return "STATUS_PERMISSION_DENIED";
    case STATUS_NO_INIT: return "STATUS_NO_INIT";
    case STATUS_ALREADY_EXISTS: return "STATUS_ALREADY_EXISTS";
    case STATUS_DEAD_OBJECT: return "STATUS_DEAD_OBJECT";
    case STATUS_FAILED_TRANSACTION: return "STATUS_FAILED_TRANSACTION";
    case STATUS_BAD_INDEX: return "STATUS_BAD_INDEX";
    case STATUS_NOT_ENOUGH_DATA: return "STATUS_NOT_ENOUGH_DATA";
    case STATUS_WOULD_BLOCK: return "STATUS_WOULD_BLOCK";
    case STATUS_TIMED_OUT: return "STATUS_TIMED_OUT";
    case STATUS_UNKNOWN_TRANSACTION: return "STATUS_UNKNOWN_TRANSACTION";
    case STATUS_FDS_NOT_ALLOWED: return "STATUS_FDS_NOT_ALLOWED";
    case STATUS_UNEXPECTED_NULL: return "STATUS_UNEXPECTED_NULL";
      // clang-format on
  }
  return std::to_string(status);
}

std::string exceptionName(binder_exception_t exception) {
  switch (exception) {
    // clang-format off
    case EX_NONE: return "EX_NONE";
    case EX_SECURITY: return "EX_SECURITY";
    case EX_BAD_PARCELABLE: return "EX_BAD_PARCELABLE";
    case EX_ILLEGAL_ARGUMENT: return "EX_ILLEGAL_ARGUMENT";
    case EX_NULL_POINTER: return "EX_NULL_POINTER";
    case EX_ILLEGAL_STATE: return "EX_ILLEGAL_STATE";
    case EX_NETWORK_MAIN_THREAD: return "EX_NETWORK_MAIN_THREAD";
    case EX_UNSUPPORTED_OPERATION: return "EX_UNSUPPORTED_OPERATION";
    case EX_SERVICE_SPECIFIC: return "EX_SERVICE_SPECIFIC";
    case EX_PARCELABLE: return "EX_PARCELABLE";
    case EX_TRANSACTION_FAILED: return "EX_TRANSACTION_FAILED";
      // clang-format on
  }
  return std::to_string(exception);
}

std::string describeStatus(const ndk::ScopedAStatus& status) {
  if (status.isOk()) return "ok";
  const binder_exception_t exception = status.getExceptionCode();
  std::string text;
  if (exception == EX_TRANSACTION_FAILED) {
    const binder_status_t code = status.getStatus();
    text = "transport error " + statusName(code) + " (" + std::to_string(code) + ")";
  } else if (exception == EX_SERVICE_SPECIFIC) {
    const int32_t error = status.getServiceSpecificError();
    text =
        "service-specific error " + std::to_string(error) + " (" + responseErrorName(error) + ")";
  } else {
    text = "exception " + exceptionName(exception) + " (" + std::to_string(exception) + ")";
  }
  const std::string message = status.getMessage();
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace ztchip_example
