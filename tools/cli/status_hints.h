// What a user can do about a failure: for each status the CLI meets, a hint that names the likely
// cause and the fix, with what the CLI can see for itself (the socket's owner and mode).
#pragma once

#include <android/binder_status.h>

#include <cstdint>
#include <string>

namespace ztchip_cli {

// Why connecting to `path` failed with `status`, for the line after the status: "" when there is
// nothing to add.
std::string connectHint(binder_status_t status, const std::string& path);
// Why connecting to a TCP address (--connect) failed with `status`; "" when nothing is to add.
std::string addressConnectHint(binder_status_t status);
// For a call that failed with a transport status.
std::string callHint(binder_status_t status);
// For a response of `method` that carries response error `error`: the method's cause of it and
// the general remedy.
std::string responseErrorHint(const std::string& method, int32_t error);

}  // namespace ztchip_cli
