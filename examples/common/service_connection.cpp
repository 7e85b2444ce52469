/*
 * Opens, checks and ends one client session. open() and openAddress() first close the previous
 * session, then get a root binder from the transport and pass it to adopt(), which keeps it only
 * when it is an IZtChipSrvSat. close() also serves the destructor and does nothing harmful when no
 * session is open.
 */
#include "service_connection.h"

#include <binder_host/transport.h>

namespace ztchip_example {

using aidl::vendor::zelto::hardware::ztchipsrvsat::IZtChipSrvSat;

binder_status_t ServiceConnection::open(const std::string& path, uid_t serverUid) {
  close();
  AIBinder* root = nullptr;
  if (binder_status_t status =
          ABinderHost_connectToUser(path.c_str(), serverUid, &root, &refusedServerUid_);
      status != STATUS_OK) {
    return status;
  }
  return adopt(root);
}

binder_status_t ServiceConnection::openAddress(const std::string& address,
                                               const ABinderHost_NetworkOptions& options) {
  close();
  // This route does not compare users, so a uid left by an earlier open() must not linger.
  refusedServerUid_ = static_cast<uid_t>(-1);
  AIBinder* root = nullptr;
  if (binder_status_t status = ABinderHost_connectAddress(address.c_str(), &options, &root);
      status != STATUS_OK) {
    return status;
  }
  return adopt(root);
}

std::optional<std::string> ServiceConnection::unixPathOf(const std::string& address) {
  constexpr char kTcp[] = "tcp:";
  constexpr char kUnix[] = "unix:";
  if (address.rfind(kTcp, 0) == 0) return std::nullopt;
  return address.rfind(kUnix, 0) == 0 ? address.substr(sizeof kUnix - 1) : address;
}

binder_status_t ServiceConnection::adopt(AIBinder* root) {
  // set() takes over the reference, so no path here releases `root` separately.
  root_.set(root);
  service_ = IZtChipSrvSat::fromBinder(root_);
  if (service_ == nullptr) {
    close();
    return STATUS_BAD_TYPE;
  }
  return STATUS_OK;
}

void ServiceConnection::close() {
  service_.reset();
  // The root is still needed to name the session, so it is dropped last.
  if (root_.get() != nullptr && AIBinder_isRemote(root_.get())) {
    (void)ABinderHost_disconnect(root_.get());
  }
  root_.set(nullptr);
}

}  // namespace ztchip_example
