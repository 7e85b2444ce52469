// What a user can do about a failure: for each status the CLI meets, a hint that names the likely
// cause and the fix, with what the CLI can see for itself (the socket's owner and mode).
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#include <cstdint>
#include <string>

namespace ztchip_cli {

// Why connecting to `path` failed with `status`, for the line after the status: "" when there is
// nothing to add.
std::string connectHint(binder_status_t status, const std::string& path);
// What to do about a failed connect to a TCP address (--connect), from its `status` and the
// refusal the transport noted for it (call it on the connecting thread, right after); "" when
// nothing is to add.
std::string addressConnectHint(binder_status_t status);
// The transport's reason of that failed connect (which check failed, which option is wrong), or
// "" when its status says all that is known.
std::string connectFailureReason();
// For a call that failed with a transport status; `session` (may be null) is the binder of the
// session it went over, which tells why it ended.
std::string callHint(binder_status_t status, AIBinder* session = nullptr);
// For a response of `method` that carries response error `error`: the method's cause of it and
// the general remedy.
std::string responseErrorHint(const std::string& method, int32_t error);

}  // namespace ztchip_cli
