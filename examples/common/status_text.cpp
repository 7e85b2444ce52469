/*
 * Turns binder status and exception codes into names and short phrases for messages. One constant
 * table serves both the name and the wording of a status through a linear search, while exceptions
 * go through a switch. describeStatus sits on top: it picks the detail code that fits the kind of
 * failure, words it with the other functions and appends the status's own message. A code that is
 * not listed comes out as its decimal number, so a lookup cannot fail.
 */
#include "status_text.h"

#include "chip_conventions.h"

namespace ztchip_example {

namespace {

// A row of the table below. The texts are string literals, so a pointer to a row or its strings
// stays valid for the whole run.
struct StatusNote {
  binder_status_t code;
  const char* name;
  const char* words;
};

// clang-format off
constexpr StatusNote kStatuses[] = {
    {STATUS_OK, "STATUS_OK", "ok"},
    {STATUS_UNKNOWN_ERROR, "STATUS_UNKNOWN_ERROR", "an error without a closer code"},
    {STATUS_NO_MEMORY, "STATUS_NO_MEMORY", "out of memory or file descriptors"},
    {STATUS_INVALID_OPERATION, "STATUS_INVALID_OPERATION", "not possible on this object"},
    {STATUS_BAD_VALUE, "STATUS_BAD_VALUE", "a value the call cannot use"},
    {STATUS_BAD_TYPE, "STATUS_BAD_TYPE", "the object is not of the expected interface"},
    {STATUS_NAME_NOT_FOUND, "STATUS_NAME_NOT_FOUND", "no such path, or nothing listens there"},
    {STATUS_PERMISSION_DENIED, "STATUS_PERMISSION_DENIED", "permission denied"},
    {STATUS_NO_INIT, "STATUS_NO_INIT", "not set up yet"},
    {STATUS_ALREADY_EXISTS, "STATUS_ALREADY_EXISTS", "already there"},
    {STATUS_DEAD_OBJECT, "STATUS_DEAD_OBJECT", "the other process is gone"},
    {STATUS_FAILED_TRANSACTION, "STATUS_FAILED_TRANSACTION",
     "the transaction was refused (too large, or too many binders)"},
    {STATUS_BAD_INDEX, "STATUS_BAD_INDEX", "an index out of range"},
    {STATUS_NOT_ENOUGH_DATA, "STATUS_NOT_ENOUGH_DATA", "the data ended early"},
    {STATUS_WOULD_BLOCK, "STATUS_WOULD_BLOCK", "no room now: the server is busy or full"},
    {STATUS_TIMED_OUT, "STATUS_TIMED_OUT", "timed out: the other side did not answer in time"},
    {STATUS_UNKNOWN_TRANSACTION, "STATUS_UNKNOWN_TRANSACTION", "the other side does not know the method"},
    {STATUS_FDS_NOT_ALLOWED, "STATUS_FDS_NOT_ALLOWED", "file descriptors are not allowed here"},
    {STATUS_UNEXPECTED_NULL, "STATUS_UNEXPECTED_NULL", "a null where a value must be"},
};
// clang-format on

const StatusNote* findStatus(binder_status_t status) {
  // The codes are scattered numbers, many of them negative, so they cannot serve as an index.
  for (const StatusNote& note : kStatuses) {
    if (note.code == status) return &note;
  }
  return nullptr;
}

}  // namespace

std::string statusName(binder_status_t status) {
  const StatusNote* note = findStatus(status);
  return note != nullptr ? note->name : std::to_string(status);
}

std::string statusWords(binder_status_t status) {
  const StatusNote* note = findStatus(status);
  // An unlisted -9999 gives "status -9999" here, but a bare "-9999" from statusName.
  return note != nullptr ? note->words : "status " + std::to_string(status);
}

std::string exceptionName(binder_exception_t exception) {
  // Without a default case, an unlisted value leaves the switch and is returned as its number
  // below.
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
  // The exception code decides which detail is meaningful: getStatus for a failed transaction,
  // getServiceSpecificError for a service's own error, and neither for the rest.
  if (exception == EX_TRANSACTION_FAILED) {
    const binder_status_t code = status.getStatus();
    text = "transport error " + statusName(code) + " (" + std::to_string(code) +
           "): " + statusWords(code);
  } else if (exception == EX_SERVICE_SPECIFIC) {
    const int32_t error = status.getServiceSpecificError();
    text =
        "service-specific error " + std::to_string(error) + " (" + responseErrorName(error) + ")";
  } else {
    text = "exception " + exceptionName(exception) + " (" + std::to_string(exception) + ")";
  }
  const std::string message = status.getMessage();
  // Appended for all three kinds of failure; an empty message leaves no dangling colon.
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace ztchip_example
