// Statuses in words, for people and for scripts.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_status.h>

#include <string>

namespace ztchip_example {

// "STATUS_DEAD_OBJECT"; the number itself for a code without a name.
std::string statusName(binder_status_t status);
// "the other process is gone": what the status means, in a few words.
std::string statusWords(binder_status_t status);
// "EX_ILLEGAL_ARGUMENT"; likewise.
std::string exceptionName(binder_exception_t exception);

// "ok", "exception EX_ILLEGAL_ARGUMENT (-3): empty command",
// "service-specific error 4 (no-such-call): no call 9",
// "transport error STATUS_DEAD_OBJECT (-32): the other process is gone".
std::string describeStatus(const ndk::ScopedAStatus& status);

}  // namespace ztchip_example
